/*
 * Tests the two tube look-up commands: CrossReferenceTube lists matches on the screen and
 * PrintCrossReference sends them to the printer. Each test puts a tube.dat into a fresh
 * CommandDesk, runs a command with a typed number, and checks the screen cells and their colours,
 * the printed text, the file and the folder listing. A record matches when its first ten
 * characters equal the key, which is the typed number cut or blank-padded to ten; the rest of the
 * line is the substitute. The tables kBothCommands, kNoMatch and kMatches drive loops, so one set
 * of cases covers both commands. Neither command may change tube.dat or leave another file.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/menu/commands.h"
#include "tests/support/command_fixture.h"
#include "tests/support/record_fixtures.h"
#include "tests/support/screen_expect.h"

namespace fil {
namespace {

using testing::BlankFrom;
using testing::CommandDesk;
using testing::ShowsAt;

using Command = CommandEnd (*)(Devices&);

// Expectations compare each cell's attribute as well as its text, so a line with the right words
// in the wrong colour still fails.
constexpr TextAttribute kWhiteText = MakeAttribute(kWhite, kBlack);
constexpr TextAttribute kLightRedText = MakeAttribute(kLightRed, kBlack);
constexpr TextAttribute kYellowText = MakeAttribute(kYellow, kBlack);

// Three CR LF records with the key blank-padded to ten columns. Records one and three have the key
// 6L6, so a look-up of "6L6" yields 6L6GC and then KT66 in file order; 6V6 has the single
// substitute 6F6.
const std::string kExample = "6L6       6L6GC\r\n6V6       6F6\r\n6L6       KT66\r\n";

// The menu letter is only a label in failure messages, so a loop over both commands shows which
// one failed.
const struct {
  const char* name;
  Command command;
} kBothCommands[] = {{"C", CrossReferenceTube}, {"P", PrintCrossReference}};

// A hit puts the prompt and echo on row 1, leaves rows 2 and 3 blank, and writes one yellow line
// per match from row 4 down. The cursor stops on the row after the last match: two matches give
// row 6.
TEST(CrossReferenceTubeTest, ListsEachMatchInYellowFromRowFour) {
  CommandDesk desk;
  desk.Put("tube.dat", kExample);
  EXPECT_EQ(desk.Run(CrossReferenceTube, {"6L6"}), CommandEnd::kPause);
  const Screen& s = desk.screen();
  EXPECT_TRUE(ShowsAt(s, 1, 1, "Tube Number :6L6", kWhiteText));
  // "Tube Number :6L6" is 16 characters, so column 17 is the first that must be blank.
  EXPECT_TRUE(BlankFrom(s, 17, 1));
  EXPECT_TRUE(BlankFrom(s, 1, 2));
  EXPECT_TRUE(BlankFrom(s, 1, 3));
  EXPECT_TRUE(ShowsAt(s, 1, 4, "Substitute : 6L6GC", kYellowText));
  // "Substitute : 6L6GC" is 18 characters, so the row must be blank from column 19.
  EXPECT_TRUE(BlankFrom(s, 19, 4));
  EXPECT_TRUE(ShowsAt(s, 1, 5, "Substitute : KT66", kYellowText));
  for (int row = 6; row <= 25; ++row) EXPECT_TRUE(BlankFrom(s, 1, row));
  EXPECT_EQ(s.Cursor(), (Position{1, 6}));
  EXPECT_EQ(desk.Printed(), "");
  EXPECT_EQ(desk.Get("tube.dat"), kExample);
  EXPECT_EQ(desk.Files(), std::vector<std::string>{"tube.dat"});
}

// Each printed line carries the padded key, "6L6" plus seven blanks, and ends in CR LF. Only the
// prompt row is drawn, but the cursor still ends on row 4.
TEST(PrintCrossReferenceTest, PrintsEachMatchAndShowsOnlyThePrompt) {
  CommandDesk desk;
  desk.Put("tube.dat", kExample);
  EXPECT_EQ(desk.Run(PrintCrossReference, {"6L6"}), CommandEnd::kPause);
  EXPECT_EQ(desk.Printed(),
            "6L6GC is a substitute for 6L6       \r\n"
            "KT66 is a substitute for 6L6       \r\n");
  const Screen& s = desk.screen();
  EXPECT_TRUE(ShowsAt(s, 1, 1, "Tube Number :6L6", kWhiteText));
  EXPECT_TRUE(BlankFrom(s, 17, 1));
  for (int row = 2; row <= 25; ++row) EXPECT_TRUE(BlankFrom(s, 1, row));
  EXPECT_EQ(s.Cursor(), (Position{1, 4}));
  EXPECT_EQ(desk.Get("tube.dat"), kExample);
  EXPECT_EQ(desk.Files(), std::vector<std::string>{"tube.dat"});
}

// Each file holds something near the typed number that must not be taken
// for it.
const struct {
  const char* name;
  std::string data;
  // Typed as the user enters it; the case name says what near miss the data holds.
  std::string typed;
  // The typed number as the message shows it, cut or padded to ten. In "empty number against a
  // nine-blank key" the key is ten blanks and the record's tenth character is X, so it misses. In
  // the Ctrl-Z case the 6L6 record lies behind the end mark and is never read.
  std::string key;
} kNoMatch[] = {
    {"other letter case", kExample, "6l6", "6l6       "},
    {"leading blank", kExample, " 6L6", " 6L6      "},
    {"line shorter than ten", "6L6\r\n6L6 \r\n", "6L6", "6L6       "},
    {"empty number against a nine-blank key", "         X\r\n\r\n", "", "          "},
    {"existing but empty file", "", "6L6", "6L6       "},
    {"match only behind a Ctrl-Z",
     "6V6       6F6\r\n\x1A"
     "6L6       KT66\r\n",
     "6L6", "6L6       "},
};

// Each command is run against each near miss. The light-red notice goes on row 4 with rows 3 and 5
// blank, nothing is printed and the file keeps its bytes.
TEST(LookUpTest, WithoutMatchesSaysSoInLightRedAndPrintsNothing) {
  for (const auto& command : kBothCommands) {
    for (const auto& c : kNoMatch) {
      CommandDesk desk;
      desk.Put("tube.dat", c.data);
      EXPECT_EQ(desk.Run(command.command, {c.typed}), CommandEnd::kPause);
      const Screen& s = desk.screen();
      // The padded key is part of the message, so for "6L6" the line ends in seven blanks and the
      // blank check starts after them.
      const std::string line = "There is currently no cross reference available for " + c.key;
      EXPECT_TRUE(ShowsAt(s, 1, 4, line, kLightRedText)) << command.name << ", " << c.name;
      EXPECT_TRUE(BlankFrom(s, static_cast<int>(line.size()) + 1, 4))
          << command.name << ", " << c.name;
      EXPECT_TRUE(BlankFrom(s, 1, 3)) << command.name << ", " << c.name;
      EXPECT_TRUE(BlankFrom(s, 1, 5)) << command.name << ", " << c.name;
      EXPECT_EQ(desk.Printed(), "") << command.name << ", " << c.name;
      EXPECT_EQ(desk.Get("tube.dat"), c.data) << command.name << ", " << c.name;
    }
  }
}

// The typed number, how its records are found, and the substitutes in file
// order, as each command reports them.
const std::string kLong = [] {
  std::string s;
  // 150 letters cycling A to Z, longer than the 128 characters a substitute is reported with in
  // the test further down.
  for (int i = 0; i < 150; ++i) s += static_cast<char>('A' + i % 26);
  return s;
}();

const struct {
  const char* name;
  std::string data;
  std::string typed;
  std::string key;
  // Expected substitutes in file order. "A" matches the X and Z records but not "AB", and the last
  // record counts without a line end. For the empty number only the ten-blank lines match, giving
  // "blank" and then an empty substitute. A lone CR ends a line, and the Ctrl-Z cuts off B's line
  // and hides C.
  std::vector<std::string> substitutes;
} kMatches[] = {
    {"one character", "A         X\r\nAB        Y\r\nA         Z", "A", "A         ", {"X", "Z"}},
    {"more than ten typed", "ABCDEFGHIJsub\r\n", "ABCDEFGHIJKL", "ABCDEFGHIJ", {"sub"}},
    {"empty number",
     "          blank\r\n         X\r\n          \r\n",
     "",
     "          ",
     {"blank", ""}},
    {"empty substitute", "6L6       \r\n", "6L6", "6L6       ", {""}},
    {"duplicates twice",
     "6L6       KT66\r\n6L6       KT66\r\n",
     "6L6",
     "6L6       ",
     {"KT66", "KT66"}},
    {"CR alone and a Ctrl-Z ending",
     "6L6       A\r6L6       B\x1A"
     "6L6       C\r\n",
     "6L6",
     "6L6       ",
     {"A", "B"}},
};

TEST(CrossReferenceTubeTest, ShowsEverySubstituteOfTheKeyInFileOrder) {
  for (const auto& c : kMatches) {
    CommandDesk desk;
    desk.Put("tube.dat", c.data);
    desk.Run(CrossReferenceTube, {c.typed});
    const Screen& s = desk.screen();
    // Rows are walked down from 4, one per expected substitute; the row after the last must be
    // blank, so an extra match fails.
    int row = 4;
    for (const std::string& substitute : c.substitutes) {
      const std::string line = "Substitute : " + substitute;
      EXPECT_TRUE(ShowsAt(s, 1, row, line, kYellowText)) << c.name;
      EXPECT_TRUE(BlankFrom(s, static_cast<int>(line.size()) + 1, row)) << c.name;
      ++row;
    }
    EXPECT_TRUE(BlankFrom(s, 1, row)) << c.name;
    EXPECT_EQ(desk.Printed(), "") << c.name;
  }
}

// The expected printer text is built from the padded key in the table, and the screen below the
// prompt must stay blank.
TEST(PrintCrossReferenceTest, PrintsEverySubstituteOfTheKeyInFileOrder) {
  for (const auto& c : kMatches) {
    CommandDesk desk;
    desk.Put("tube.dat", c.data);
    desk.Run(PrintCrossReference, {c.typed});
    std::string expected;
    for (const std::string& substitute : c.substitutes) {
      expected += substitute + " is a substitute for " + c.key + "\r\n";
    }
    EXPECT_EQ(desk.Printed(), expected) << c.name;
    for (int row = 2; row <= 25; ++row) EXPECT_TRUE(BlankFrom(desk.screen(), 1, row)) << c.name;
  }
}

TEST(LookUpTest, ReportsTheFirst128CharactersOfALongSubstitute) {
  CommandDesk desk;
  desk.Put("tube.dat", "6L6       " + kLong + "\r\n");
  desk.Run(PrintCrossReference, {"6L6"});
  // The printer gets exactly the first 128 of the 150 characters, followed by the usual suffix.
  EXPECT_EQ(desk.Printed(), kLong.substr(0, 128) + " is a substitute for 6L6       \r\n");

  // On the screen the line of 13 + 128 characters wraps onto the next row.
  desk.Run(CrossReferenceTube, {"6L6"});
  const std::string line = "Substitute : " + kLong.substr(0, 128);
  // 13 + 128 = 141 characters: the first 80 fill row 4 and the other 61 continue on row 5.
  EXPECT_TRUE(ShowsAt(desk.screen(), 1, 4, line.substr(0, 80), kYellowText));
  EXPECT_TRUE(ShowsAt(desk.screen(), 1, 5, line.substr(80), kYellowText));
  // 141 - 80 + 1 = 62, the first column after the wrapped tail.
  EXPECT_TRUE(BlankFrom(desk.screen(), static_cast<int>(line.size()) - 80 + 1, 5));
}

// Both commands behave the same when tube.dat is absent. "Cannot find tube.dat" is 20 characters
// in light red on row 3, the cursor stops on row 4, nothing is printed and the folder stays empty.
TEST(LookUpTest, MissingFileIsReportedAndNothingIsCreated) {
  for (const auto& command : kBothCommands) {
    CommandDesk desk;
    EXPECT_EQ(desk.Run(command.command, {"6L6"}), CommandEnd::kPause) << command.name;
    const Screen& s = desk.screen();
    EXPECT_TRUE(ShowsAt(s, 1, 1, "Tube Number :6L6", kWhiteText)) << command.name;
    EXPECT_TRUE(ShowsAt(s, 1, 3, "Cannot find tube.dat", kLightRedText)) << command.name;
    EXPECT_TRUE(BlankFrom(s, 21, 3)) << command.name;
    EXPECT_TRUE(BlankFrom(s, 1, 4)) << command.name;
    EXPECT_EQ(s.Cursor(), (Position{1, 4})) << command.name;
    EXPECT_TRUE(desk.Files().empty()) << command.name;
    EXPECT_EQ(desk.Printed(), "") << command.name;
  }
}

// A CR that ends one read and the LF that opens the next are one line end:
// the record after them is found like any other.
TEST(LookUpTest, FindsTheRecordAfterALineEndSplitBetweenTwoReads) {
  CommandDesk desk;
  const std::string data = testing::LineEndAcrossReads();
  // The fixture must put the CR on the last byte of the first read and the LF on the first byte of
  // the next; this assert stops the test if the block size and the fixture drift apart.
  ASSERT_EQ(data.substr(TextFile::kReadBlock - 1, 2), "\r\n");
  desk.Put("tube.dat", data);
  desk.Run(CrossReferenceTube, {"6L6"});
  const Screen& s = desk.screen();
  EXPECT_TRUE(
      ShowsAt(s, 1, 4, std::string("Substitute : ") + testing::kEdgeSubstitute, kYellowText));
  EXPECT_TRUE(ShowsAt(s, 1, 5, "Substitute : KT66", kYellowText));
  // "Substitute : KT66" is 17 characters.
  EXPECT_TRUE(BlankFrom(s, 18, 5));
  EXPECT_TRUE(BlankFrom(s, 1, 6));
}

// The listing is not paged: once the match lines reach the bottom row the
// screen scrolls, and the last two matches stand on rows 23 and 24.
TEST(CrossReferenceTubeTest, LongListingsScrollTheScreen) {
  // With the title on row 1 and matches from row 4, 21 matches fill rows 4 to 24. Twenty and 21
  // matches do not scroll; 22 scroll once and 30 scroll nine times.
  for (int count : {20, 21, 22, 30}) {
    CommandDesk desk;
    std::string data;
    for (int i = 1; i <= count; ++i) {
      // A 6V6 record follows each match, so non-matching records are interleaved and must take no
      // rows.
      data += "6L6       S" + std::to_string(i) + "\r\n6V6       X\r\n";
    }
    desk.Put("tube.dat", data);
    desk.Run(CrossReferenceTube, {"6L6"});
    const Screen& s = desk.screen();
    // The number of lines scrolled off the top, e.g. 30 matches give 30 - 21 = 9.
    const int scrolled = std::max(0, count - 21);
    for (int row = 1; row <= 25; ++row) {
      // For 30 matches, row 1 holds match 7 and row 24 holds match 30.
      const int match = row + scrolled - 3;  // the match line this row holds, if any
      if (match >= 1 && match <= count) {
        const std::string line = "Substitute : S" + std::to_string(match);
        EXPECT_TRUE(ShowsAt(s, 1, row, line, kYellowText)) << count << " matches";
        EXPECT_TRUE(BlankFrom(s, static_cast<int>(line.size()) + 1, row)) << count << " matches";
      } else if (row + scrolled == 1) {
        EXPECT_TRUE(ShowsAt(s, 1, row, "Tube Number :6L6", kWhiteText)) << count << " matches";
      } else {
        EXPECT_TRUE(BlankFrom(s, 1, row)) << count << " matches, row " << row;
      }
    }
    // The cursor sits one row below the last match: 20 matches leave it on row 24, and from 21 on
    // it stays on row 25.
    EXPECT_EQ(s.Cursor(), (Position{1, std::min(count + 4, 25)})) << count << " matches";
  }
}

// Printed lines go only to the printer, so even 30 matches leave rows 2 to 25 blank.
TEST(PrintCrossReferenceTest, ManyMatchesNeverScrollTheScreen) {
  CommandDesk desk;
  std::string data;
  std::string expected;
  for (int i = 1; i <= 30; ++i) {
    data += "6L6       S" + std::to_string(i) + "\r\n";
    expected += "S" + std::to_string(i) + " is a substitute for 6L6       \r\n";
  }
  desk.Put("tube.dat", data);
  desk.Run(PrintCrossReference, {"6L6"});
  EXPECT_EQ(desk.Printed(), expected);
  EXPECT_TRUE(ShowsAt(desk.screen(), 1, 1, "Tube Number :6L6", kWhiteText));
  for (int row = 2; row <= 25; ++row) EXPECT_TRUE(BlankFrom(desk.screen(), 1, row));
}

// Every look-up reads the file afresh: a record added between two look-ups
// is found by the second, and the first leaves no file open (checked by Run).
TEST(LookUpTest, RepeatedLookUpsReadTheFileAfresh) {
  CommandDesk desk;
  desk.Put("tube.dat", kExample);
  for (int round = 0; round < 3; ++round) {
    desk.Run(CrossReferenceTube, {"6L6"});
    EXPECT_TRUE(ShowsAt(desk.screen(), 1, 4, "Substitute : 6L6GC", kYellowText)) << round;
    EXPECT_TRUE(ShowsAt(desk.screen(), 1, 5, "Substitute : KT66", kYellowText)) << round;
    EXPECT_TRUE(BlankFrom(desk.screen(), 1, 6)) << round;
  }
  // Replacing the file between runs adds a third 6L6 record, which the next look-up must show on
  // row 6.
  desk.Put("tube.dat", kExample + "6L6       5881\r\n");
  desk.Run(CrossReferenceTube, {"6L6"});
  EXPECT_TRUE(ShowsAt(desk.screen(), 1, 6, "Substitute : 5881", kYellowText));

  desk.Run(PrintCrossReference, {"6V6"});
  desk.Run(PrintCrossReference, {"6V6"});
  // Printed text piles up across runs on the same desk, so two look-ups give the 6V6 line twice.
  EXPECT_EQ(desk.Printed(),
            "6F6 is a substitute for 6V6       \r\n6F6 is a substitute for 6V6       \r\n");
  // No run, on screen or to the printer, changes the file.
  EXPECT_EQ(desk.Get("tube.dat"), kExample + "6L6       5881\r\n");
}

}  // namespace
}  // namespace fil
