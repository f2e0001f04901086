// The bundled cross-reference must be consistent: tubes that are
// interchangeable form one group, and a substitute for one tube of a group is
// a substitute for every tube of it.

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "tests/support/temp_dir.h"

namespace fil {
namespace {

using testing::ReadFile;
using testing::TempDir;

// (tube number, substitute): the substitute can stand in for the tube.
using Pair = std::pair<std::string, std::string>;

// The records of a cross-reference, each line checked for the layout the
// sample data is written in: a key padded to ten, a substitute, CR LF.
std::set<Pair> ReadPairs(std::string_view bytes) {
  std::set<Pair> pairs;
  while (!bytes.empty()) {
    const std::size_t end = bytes.find("\r\n");
    EXPECT_NE(end, std::string_view::npos) << "last line without CR LF";
    const std::string_view line = bytes.substr(0, end);
    bytes.remove_prefix(end == std::string_view::npos ? bytes.size() : end + 2);
    EXPECT_GT(line.size(), 10u) << "no substitute: " << line;
    if (line.size() <= 10) continue;
    std::string key(line.substr(0, 10));
    key.erase(key.find_last_not_of(' ') + 1);
    pairs.emplace(key, line.substr(10));
  }
  return pairs;
}

// Two tubes are in one group when each stands in for the other. Every record
// must hold for each tube of the key's group and each tube of the
// substitute's group; the answer lists the records that are missing.
std::set<std::string> MissingRecords(const std::set<Pair>& pairs) {
  std::map<std::string, std::set<std::string>> group;
  for (const auto& [tube, substitute] : pairs) {
    group[tube].insert(tube);
    group[substitute].insert(substitute);
    if (pairs.contains({substitute, tube})) group[tube].insert(substitute);
  }
  std::set<std::string> missing;
  for (const auto& [tube, substitute] : pairs) {
    for (const std::string& from : group[tube]) {
      for (const std::string& to : group[substitute]) {
        if (from != to && !pairs.contains({from, to})) missing.insert(from + " > " + to);
      }
    }
  }
  return missing;
}

std::string Records(std::initializer_list<Pair> pairs) {
  std::string bytes;
  for (const auto& [tube, substitute] : pairs) {
    std::string key = tube;
    key.resize(10, ' ');
    bytes += key + substitute + "\r\n";
  }
  return bytes;
}

TEST(SampleDataRule, FindsWhatAGroupLacks) {
  const struct {
    const char* what;
    std::string bytes;
    std::set<std::string> missing;
  } cases[] = {
      {"a group and a one-way substitute for all of it",
       Records({{"A", "B"}, {"B", "A"}, {"A", "C"}, {"B", "C"}}),
       {}},
      {"two groups sharing B are not joined",
       Records({{"A", "B"}, {"B", "A"}, {"B", "C"}, {"C", "B"}}),
       {"A > C", "C > A"}},
      {"a one-way substitute of A only", Records({{"A", "B"}, {"B", "A"}, {"A", "C"}}), {"B > C"}},
      {"a one-way substitute standing in for A only",
       Records({{"A", "B"}, {"B", "A"}, {"C", "A"}}),
       {"C > B"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MissingRecords(ReadPairs(c.bytes)), c.missing) << c.what;
  }
}

TEST(SampleData, GroupsAreWholeInTubeDat) {
  const std::set<Pair> pairs = ReadPairs(ReadFile(FIL_SOURCE_DIR "/data/tube.dat"));
  EXPECT_GT(pairs.size(), 500u);
  EXPECT_EQ(MissingRecords(pairs), std::set<std::string>{});
  for (const auto& [tube, substitute] : pairs) EXPECT_NE(tube, substitute);
}

// tube.dat is made from its readable source by the program itself (`make
// sample`); an edit of the source that was not run through it would leave the
// two apart.
TEST(SampleData, TubeDatIsMadeFromItsSource) {
  TempDir dir;
  const std::string program = std::string(FIL_BINARY) + " -C '" + dir.Path().string() + "' ";
  const std::string command = program + "init 2>/dev/null && " + program +
                              "import --format groups '" FIL_SOURCE_DIR
                              "/data/equivalences.txt' 2>/dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0);
  EXPECT_TRUE(ReadFile(dir.PathOf("tube.dat")) == ReadFile(FIL_SOURCE_DIR "/data/tube.dat"))
      << "run: make sample";
}

}  // namespace
}  // namespace fil
