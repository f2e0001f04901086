// The check's duplicates against a plain map of the lines an editor shows,
// on generated files with every kind of line end, a Ctrl-Z, many repeats,
// and fingerprints cut short enough to collide all the time.

#include "store/check.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "store/duplicate_index.h"
#include "tests/support/temp_dir.h"

namespace fil {
namespace {

struct ShortFingerprints {
  explicit ShortFingerprints(unsigned bits) { KeepFingerprintBitsForTests(bits); }
  ~ShortFingerprints() { KeepFingerprintBitsForTests(64); }
};

// "duplicate of line N" by line, from the lines written out by the rules: a
// line ends at CR LF, CR or LF, the data at the first Ctrl-Z, and no empty
// line follows the last line end.
std::map<std::uint64_t, std::string> ModelDuplicates(const std::string& bytes) {
  const std::string data = bytes.substr(0, bytes.find('\x1A'));
  std::map<std::uint64_t, std::string> found;
  std::unordered_map<std::string, std::uint64_t> first;
  std::string line;
  std::uint64_t number = 0;
  auto end_line = [&] {
    const auto [earlier, added] = first.try_emplace(line, ++number);
    if (!added) found[number] = "duplicate of line " + std::to_string(earlier->second);
    line.clear();
  };
  for (std::size_t i = 0; i < data.size(); ++i) {
    if (data[i] == '\r') {
      if (i + 1 < data.size() && data[i + 1] == '\n') ++i;
      end_line();
    } else if (data[i] == '\n') {
      end_line();
    } else {
      line += data[i];
    }
  }
  if (!line.empty()) end_line();
  return found;
}

TEST(CheckTest, DuplicatesAgreeWithAPlainMapWhenFingerprintsCollide) {
  struct Case {
    unsigned fingerprint_bits;
    int lines;
  };
  for (const Case c : {Case{64, 40000}, Case{5, 3000}, Case{0, 1200}}) {
    const ShortFingerprints cut(c.fingerprint_bits);
    std::mt19937 random(c.fingerprint_bits + 1);
    std::uniform_int_distribution<int> tube(0, c.lines / 3);
    std::uniform_int_distribution<int> pick(0, 9);
    std::string bytes;
    for (int i = 0; i < c.lines; ++i) {
      std::string line = "T" + std::to_string(tube(random));
      line.resize(10, ' ');
      bytes += line + std::string("ABCDEFGHI").substr(0, static_cast<std::size_t>(pick(random)));
      const int end = pick(random);
      bytes += end < 6 ? "\r\n" : end < 8 ? "\n" : "\r";
    }
    bytes += "T1        A\x1AT1        A\r\n";
    testing::TempDir dir(true);
    testing::WriteFile(dir.File("tube.dat"), bytes);
    std::map<std::uint64_t, std::string> found;
    CheckSubstitutionFile([&](const CheckFinding& finding) {
      if (finding.message.starts_with("duplicate")) found[finding.line] = finding.message;
    });
    EXPECT_EQ(found, ModelDuplicates(bytes)) << c.fingerprint_bits;
  }
}

}  // namespace
}  // namespace fil
