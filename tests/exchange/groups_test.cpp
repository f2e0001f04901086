#include "exchange/groups.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/parsed_records_text.h"

namespace fil {
namespace {

using testing::ParsedText;

TEST(ParseGroups, StatementsRecordsAndProblemsByTheRules) {
  const struct {
    const char* name;
    std::string text;
    std::string parsed;
  } cases[] = {
      {"a group, each for each other one", "6L6 = 5881 = KT66\n",
       "6L6 > 5881\n6L6 > KT66\n5881 > 6L6\n5881 > KT66\nKT66 > 6L6\nKT66 > 5881\n"},
      {"one way", "EL34 > 6CA7 KT77\n", "EL34 > 6CA7\nEL34 > KT77\n"},
      {"CR LF line ends", "6L6 = 5881\r\nEL34 > 6CA7\r\n", "6L6 > 5881\n5881 > 6L6\nEL34 > 6CA7\n"},
      {"the last line without an end", "EL34 > 6CA7", "EL34 > 6CA7\n"},
      {"a UTF-8 byte-order mark, as editors save it",
       "\xEF\xBB\xBF"
       "EL34 > 6CA7\n",
       "EL34 > 6CA7\n"},
      {"tabs and runs of blanks", "\t6L6\t=  5881 \n", "6L6 > 5881\n5881 > 6L6\n"},
      {"comments and empty lines keep the line count", "# tubes\n\n6L6 = 5881 # same\n  \nA >\n",
       "6L6 > 5881  # same\n5881 > 6L6  # same\n5: a one-way line is TUBE > SUBSTITUTE ...\n"},
      {"never a tube for itself", "6L6 = 6L6\nEL34 > EL34 6CA7\n", "EL34 > 6CA7\n"},
      {"case kept", "6l6 > kt66\n", "6l6 > kt66\n"},
      {"a lone word", "6L6\n", "1: expected TUBE = TUBE ... or TUBE > SUBSTITUTE ...\n"},
      {"two words between signs", "6L6 = 5881 KT66\n",
       "1: a group is TUBE = TUBE = ..., one tube number between signs\n"},
      {"an empty side of a sign", "6L6 = = 5881\n",
       "1: a group is TUBE = TUBE = ..., one tube number between signs\n"},
      {"both signs", "6L6 > 5881 = KT66\n", "1: a one-way line is TUBE > SUBSTITUTE ...\n"},
      {"two one-way signs", "6L6 > 5881 > KT66\n", "1: a one-way line is TUBE > SUBSTITUTE ...\n"},
      {"two tubes before the sign", "6L6 6V6 > 5881\n",
       "1: a one-way line is TUBE > SUBSTITUTE ...\n"},
      {"UTF-8 becomes code page 437",
       "\xC3\x84"
       "6 > \xE2\x96\x91\n",
       "\\x8E6 > \\xB0\n"},
      {"a character the code page lacks", "6L6 > \xE2\x82\xAC\nEL34 > \xFF\n",
       "1: substitute: a character outside code page 437\n2: substitute: not valid UTF-8\n"},
      {"a tube of 11 characters", "12345678901 > A\n",
       "1: tube number longer than 10 characters\n"},
      {"every bad line, the good ones kept", "A\nB > C\n= D\n",
       "B > C\n"
       "1: expected TUBE = TUBE ... or TUBE > SUBSTITUTE ...\n"
       "3: a group is TUBE = TUBE = ..., one tube number between signs\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ParsedText(ParseGroups(c.text)), c.parsed) << c.name;
  }
  // A group's records grow with the square of its names: a line of them all
  // would take all memory.
  std::string huge = "T0";
  for (std::size_t i = 1; i <= kLargestGroup; ++i) huge += " = T" + std::to_string(i);
  EXPECT_EQ(ParsedText(ParseGroups(huge)), "1: a group of more than 256 tube numbers\n");
}

TEST(ParseGroups, ReadsBackWhatTheWriterWrites) {
  std::string text;
  AppendGroupsLine("6L6", {"5881", "KT66"}, "", text);
  AppendGroupsLine("\x8E\xE1", {"\xB0\xFF"}, "warm \x9B", text);
  EXPECT_EQ(ParsedText(ParseGroups(text)),
            "6L6 > 5881\n6L6 > KT66\n\\x8E\\xE1 > \\xB0\\xFF  # warm \\x9B\n");
}

}  // namespace
}  // namespace fil
