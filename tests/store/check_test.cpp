#include "store/check.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/temp_dir.h"

namespace fil {
namespace {

// What the checker says of `bytes` as "tube.dat", one "LINE: message" each.
std::string Findings(const std::string& bytes, CheckCounts* counts = nullptr) {
  testing::WriteFile("tube.dat", bytes);
  std::string out;
  const CheckCounts got = CheckSubstitutionFile([&](const CheckFinding& finding) {
    out += std::to_string(finding.line) + ": " + finding.message + "\n";
  });
  if (counts != nullptr) *counts = got;
  return out;
}

TEST(CheckSubstitutionFile, FindsWhatTheProgramWouldMisread) {
  const struct {
    const char* name;
    std::string bytes;
    std::string findings;
  } cases[] = {
      {"whole records", "6L6       5881\r\nEL34      6CA7\r\n", ""},
      {"nothing at all", "", ""},
      {"a last line without an end", "6L6       5881\r\nEL34      6CA7", ""},
      {"a CR alone ends a line", "6L6       5881\rEL34      6CA7\r", ""},
      {"a one-character substitute", "6L6       X\r\n", ""},
      {"a bare key", "6L6       \r\n", "1: empty substitute\n"},
      {"a line one short of a key", "6L6      \r\n",
       "1: line shorter than a 10-character key: no tube number can match it\n"},
      {"an empty line", "6L6       5881\r\n\r\n", "2: empty line: no tube number can match it\n"},
      {"an LF alone", "6L6       5881\nEL34      6CA7\r\n",
       "1: line ends in LF alone: it is read together with the next line\n"},
      {"an LF alone before a short line", "6L6       5881\nX\r\n",
       "1: line ends in LF alone: it is read together with the next line\n"
       "2: line shorter than a 10-character key: no tube number can match it\n"},
      {"an LF alone last", "6L6       5881\n",
       ""
       "1: line ends in LF alone: it is read together with the next line\n"},
      {"a duplicate", "6L6       5881\r\nEL34      6CA7\r\n6L6       5881\r\n",
       "3: duplicate of line 1\n"},
      {"a control character", "6L6       58\t81\r\n",
       "1: control character 9 (Ctrl-I) in column 13\n"},
      {"one Ctrl-Z at the very end", "6L6       5881\r\n\x1A", ""},
      {"one Ctrl-Z ending the last line", "6L6       5881\x1A", ""},
      {"bytes behind a Ctrl-Z on a line of its own", "6L6       5881\r\n\x1Anotes",
       "2: Ctrl-Z ends the data here: the 5 bytes after it are never read\n"},
      {"bytes behind a Ctrl-Z inside a line", "6L6       5881\x1A\r\n",
       "1: Ctrl-Z ends the data here: the 2 bytes after it are never read\n"},
      {"two Ctrl-Zs", "6L6       5881\r\n\x1A\x1A",
       "2: Ctrl-Z ends the data here: the 1 bytes after it are never read\n"},
  };
  testing::TempDir dir(true);
  for (const auto& c : cases) {
    EXPECT_EQ(Findings(c.bytes), c.findings) << c.name;
  }
}

// Only LF-alone ends and duplicates can be mended by a rewrite.
TEST(CheckSubstitutionFile, CountsWhatCanBeMended) {
  testing::TempDir dir(true);
  CheckCounts counts;
  Findings("6L6       5881\nEL34      6CA7\r\nEL34      6CA7\r\n", &counts);
  EXPECT_EQ(counts.findings, 2);
  EXPECT_EQ(counts.lf_only_ends, 1);
  EXPECT_EQ(counts.duplicates, 1);
  EXPECT_TRUE(counts.AllFixable());
  Findings("6L6       \r\nEL34      6CA7\r\nEL34      6CA7\r\n", &counts);
  EXPECT_EQ(counts.findings, 2);
  EXPECT_FALSE(counts.AllFixable());
}

}  // namespace
}  // namespace fil
