#include "store/substitution_file.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/support/temp_dir.h"

namespace fil {
namespace {

using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;
using Records = std::vector<std::pair<std::string, std::string>>;

Records ReadAll(std::size_t limit) {
  TextFile file("records");
  file.OpenForReading();
  Records records;
  ScanSubstitutions(file, limit, [&](std::string_view key, std::string_view substitute) {
    records.emplace_back(key, substitute);
  });
  EXPECT_FALSE(file.IsOpen());
  return records;
}

const std::string kLong = [] {
  std::string s;
  for (int i = 0; i < 140; ++i) s += static_cast<char>('a' + i % 26);
  return s;
}();

// `records` holds each line's substitute as far as the line goes; a scan
// with a limit keeps the first `limit` characters of it.
struct RecordCase {
  const char* name;
  std::string bytes;
  Records records;
};

const RecordCase kRecordCases[] = {
    {"short lines", "AB12\r\nX\r\nABCDEFGHI\r\n", {{"AB12", ""}, {"X", ""}, {"ABCDEFGHI", ""}}},
    {"exactly ten", "6L6       \r\nABCDEFGHIJ\r\n", {{"6L6       ", ""}, {"ABCDEFGHIJ", ""}}},
    {"150 characters then a short line",
     "LONG      " + kLong + "\r\nNEXT      A\r\n",
     {{"LONG      ", kLong}, {"NEXT      ", "A"}}},
    {"empty lines",
     "\r\n\r\nAB12      X\r\n\r\n",
     {{"", ""}, {"", ""}, {"AB12      ", "X"}, {"", ""}}},
    {"Ctrl-Z inside the third of five lines",
     "L1        a\r\nL2        b\r\nL3        c\x1A"
     "d\r\nL4        e\r\nL5        f\r\n",
     {{"L1        ", "a"}, {"L2        ", "b"}, {"L3        ", "c"}}},
    {"Ctrl-Z inside a key",
     "AB12      X\r\nCD\x1A"
     "34      Y\r\n",
     {{"AB12      ", "X"}, {"CD", ""}}},
    {"Ctrl-Z first",
     "\x1A"
     "AB12      X\r\n",
     {}},
    {"Ctrl-Z at the start of a line",
     "AB12      X\r\n\x1A\r\nCD34      Y\r\n",
     {{"AB12      ", "X"}}},
    {"LF line ends only", "AB12      X\nCD34      Y\n", {{"AB12      ", "X\nCD34      Y\n"}}},
    {"LF line ends up to the first CR",
     "AB12      X\nCD34      Y\r\nEF56      Z\r\n",
     {{"AB12      ", "X\nCD34      Y"}, {"EF56      ", "Z"}}},
    {"empty file", "", {}},
    {"last line without a line end",
     "AB12      X\r\nCD34      Y",
     {{"AB12      ", "X"}, {"CD34      ", "Y"}}},
    {"CR alone ends a line",
     "AB12      X\rCD34      Y\r",
     {{"AB12      ", "X"}, {"CD34      ", "Y"}}},
    {"CR CR LF is a line and an empty line",
     "AB12      X\r\r\nCD34      Y\r\n",
     {{"AB12      ", "X"}, {"", ""}, {"CD34      ", "Y"}}},
};

TEST(ScanOpenFileTest, ReadsEveryRecordUpToTheLimit) {
  TempDir dir(true);
  for (const RecordCase& c : kRecordCases) {
    WriteFile(dir.PathOf("records"), c.bytes);
    for (std::size_t limit : {kLookupLimit, kCopyLimit}) {
      Records expected = c.records;
      for (auto& record : expected) record.second = record.second.substr(0, limit);
      EXPECT_EQ(ReadAll(limit), expected) << c.name << ", limit " << limit;
    }
  }
}

TEST(PadTubeNumberTest, MakesExactlyTenCharacters) {
  const struct {
    std::string typed;
    std::string key;
  } cases[] = {
      {"AB12", "AB12      "},         {"A", "A         "},    {"ABCDEFGHIJ", "ABCDEFGHIJ"},
      {"ABCDEFGHIJKL", "ABCDEFGHIJ"}, {" 6L6", " 6L6      "}, {"", "          "},
  };
  for (const auto& c : cases) EXPECT_EQ(PadTubeNumber(c.typed), c.key) << '"' << c.typed << '"';
}

TEST(KeyMatchesTest, ComparesAllTenCharactersExactly) {
  const struct {
    std::string key_field;
    std::string typed;
    bool matches;
  } cases[] = {
      {"6L6       ", "6L6", true},  {"6L6       ", "6l6", false},
      {"6l6       ", "6L6", false}, {"6L6       ", " 6L6", false},
      {"6L6", "6L6", false},  // a key field shorter than ten never matches
      {"AB12", "AB12", false},      {"ABCDEFGHIJ", "ABCDEFGHIJKL", true},
      {"          ", "", true},     {"", "", false},
      {"         ", "", false},     {"         X", "", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(KeyMatches(c.key_field, PadTubeNumber(c.typed)), c.matches)
        << '"' << c.key_field << "\" for \"" << c.typed << '"';
  }
}

TEST(WriteSubstitutionRecordTest, WritesKeySubstituteAndCrLf) {
  TempDir dir(true);
  TextFile file("records");
  file.CreateForWriting();
  WriteSubstitutionRecord(file, "AB12      ", "CD345");
  WriteSubstitutionRecord(file, "AB12      ", "");
  WriteSubstitutionRecord(file, "          ", " *");
  file.CloseFile();
  EXPECT_EQ(ReadFile(dir.PathOf("records")), "AB12      CD345\r\nAB12      \r\n           *\r\n");
  EXPECT_EQ(ReadAll(kLookupLimit),
            (Records{{"AB12      ", "CD345"}, {"AB12      ", ""}, {"          ", " *"}}));
}

}  // namespace
}  // namespace fil
