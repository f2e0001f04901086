// The bundled cross-reference must be consistent: tubes that are
// interchangeable form one group, and a substitute for one tube of a group is
// a substitute for every tube of it. A one-way substitute says why in a note.

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace fil {
namespace {

using testing::ReadFile;
using testing::TempDir;

// (tube number, substitute): the substitute can stand in for the tube.
using Pair = std::pair<std::string, std::string>;

// The lines of a sample file, each checked to end in CR LF.
std::vector<std::string_view> Lines(std::string_view bytes) {
  std::vector<std::string_view> lines;
  while (!bytes.empty()) {
    const std::size_t end = bytes.find("\r\n");
    EXPECT_NE(end, std::string_view::npos) << "last line without CR LF";
    lines.push_back(bytes.substr(0, end));
    bytes.remove_prefix(end == std::string_view::npos ? bytes.size() : end + 2);
  }
  return lines;
}

// The records of a cross-reference, each line checked for the layout the
// sample data is written in: a key padded to ten, a substitute, CR LF.
std::set<Pair> ReadPairs(std::string_view bytes) {
  std::set<Pair> pairs;
  for (const std::string_view line : Lines(bytes)) {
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

// The notes of the sample, by (tube number, substitute); each line checked
// for the layout: a record as tube.dat holds it, a TAB, a note, CR LF.
std::map<Pair, std::string> ReadNotes(std::string_view bytes) {
  std::map<Pair, std::string> notes;
  for (const std::string_view line : Lines(bytes)) {
    const std::size_t tab = line.find('\t');
    EXPECT_NE(tab, std::string_view::npos) << "no note: " << line;
    if (tab == std::string_view::npos) continue;
    const std::string_view note = line.substr(tab + 1);
    EXPECT_TRUE(!note.empty() && note.size() <= 200) << line;
    for (const Pair& pair : ReadPairs(std::string(line.substr(0, tab)) + "\r\n")) {
      notes[pair] = note;
    }
  }
  return notes;
}

TEST(SampleData, EveryOneWaySubstituteHasANoteAndEveryNoteARecord) {
  const std::set<Pair> pairs = ReadPairs(ReadFile(FIL_SOURCE_DIR "/data/tube.dat"));
  const std::map<Pair, std::string> notes = ReadNotes(ReadFile(FIL_SOURCE_DIR "/data/notes.dat"));
  for (const auto& [tube, substitute] : pairs) {
    if (!pairs.contains({substitute, tube})) {
      EXPECT_TRUE(notes.contains({tube, substitute})) << tube << " > " << substitute;
    }
  }
  for (const auto& [pair, note] : notes) EXPECT_TRUE(pairs.contains(pair)) << pair.first;
  // The 19T8 is the 18.9 V, 150 mA type: its twin is the HABC80, never the
  // 28 V, 100 mA UABC80, which would upset a series heater string.
  EXPECT_TRUE(pairs.contains({"19T8", "HABC80"}) && pairs.contains({"HABC80", "19T8"}));
  for (const auto& [tube, substitute] : pairs) {
    EXPECT_FALSE(tube == "19T8" && substitute == "UABC80");
    EXPECT_FALSE(tube == "UABC80" && substitute == "19T8");
  }
  // The KT66 draws more heater current than the 6L6 family it stands in for.
  EXPECT_FALSE(pairs.contains({"KT66", "6L6"}));
  EXPECT_NE(notes.at({"6L6", "KT66"}).find("1.3 A"), std::string::npos);
  EXPECT_NE(notes.at({"12AX7", "5751"}).find("gain"), std::string::npos);
}

// tube.dat is made from its readable source by the program itself (`make
// sample`); an edit of the source that was not run through it would leave the
// two apart.
TEST(SampleData, TubeDatIsMadeFromItsSource) {
  TempDir dir;
  for (const std::vector<std::string>& command :
       {std::vector<std::string>{"init"},
        std::vector<std::string>{"import", "--format", "groups",
                                 FIL_SOURCE_DIR "/data/equivalences.txt"}}) {
    std::vector<std::string> argv = {FIL_BINARY, "-C", dir.Path().string()};
    argv.insert(argv.end(), command.begin(), command.end());
    const testing::ProcessResult got = testing::RunProcess({.argv = argv});
    ASSERT_EQ(got.status, 0) << got.err;
  }
  EXPECT_TRUE(ReadFile(dir.PathOf("tube.dat")) == ReadFile(FIL_SOURCE_DIR "/data/tube.dat"))
      << "run: make sample";
  EXPECT_TRUE(ReadFile(dir.PathOf("notes.dat")) == ReadFile(FIL_SOURCE_DIR "/data/notes.dat"))
      << "run: make sample";
}

}  // namespace
}  // namespace fil
