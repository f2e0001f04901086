// Commands A and D driven through a real terminal: what the user sees at the
// key moments and what the files hold afterwards.
//
// Caps Lock is on from the menu prompt on, so every letter typed here arrives
// with its case turned: "6sn7" arrives as 6SN7 and "Y" as y.

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "tests/e2e/conversation.h"
#include "tests/e2e/harness.h"

namespace fil::e2e {
namespace {

namespace fs = std::filesystem;

constexpr int kLightRed = 12;
constexpr int kYellow = 14;
constexpr int kWhite = 15;
constexpr int kGreen = 2;
constexpr int kLightBlue = 9;
constexpr int kLightCyan = 11;
constexpr int kLightGreen = 10;

// The cell colours of `length` cells from (column, row), all `fg` on black.
::testing::AssertionResult ColouredAt(const Screen& screen, int column, int row, int length,
                                      int fg) {
  for (int c = column; c < column + length; ++c) {
    const Cell& cell = screen.At(c, row);
    if (cell.fg != fg || cell.bg != 0) {
      return ::testing::AssertionFailure() << "cell (" << c << "," << row << ") is " << cell.fg
                                           << " on " << cell.bg << ", not " << fg << " on 0\n"
                                           << screen.Dump();
    }
  }
  return ::testing::AssertionSuccess();
}

// Text and colour of a run of cells, with the screen in the message.
// `text` is ASCII: one byte, one cell.
void ExpectShows(const Screen& screen, int column, int row, std::string_view text, int fg) {
  EXPECT_EQ(screen.Text(column, row, static_cast<int>(text.size())), text) << screen.Dump();
  EXPECT_TRUE(ColouredAt(screen, column, row, static_cast<int>(text.size()), fg));
}

Screen WaitForMenu(Terminal& term) { return term.WaitForTextAt("Menu Selection :", {20, 17}); }

// From the menu prompt: runs `letter`'s command up to its tube number prompt.
void Select(Terminal& term, std::string_view letter, Position tube_prompt) {
  term.TypeLine(letter);
  term.WaitForTextAt("Tube Number :", tube_prompt);
}

// Ends a command's pause and waits for the menu.
Screen PressReturn(Terminal& term) {
  const Screen screen = term.WaitForTextAt("PRESS RETURN", {35, 23});
  EXPECT_EQ(screen.At(35, 23).fg, 4);
  EXPECT_TRUE(screen.At(35, 23).blink);
  term.TypeLine("");
  WaitForMenu(term);
  return screen;
}

// `text` followed by blanks to `width` characters: a tube number's key form,
// or a whole screen row.
std::string Padded(std::string_view text, std::size_t width = 10) {
  std::string padded(text);
  padded.resize(width, ' ');
  return padded;
}

// Typed letters as they arrive with Caps Lock on.
std::string Upper(std::string_view typed) {
  std::string upper(typed);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return upper;
}

void ExpectNoWorkFile(const TempDir& work) { EXPECT_FALSE(work.Exists("temp.tub")); }

fs::perms PermissionsOf(const TempDir& work, std::string_view name) {
  return fs::status(work.PathOf(name)).permissions();
}

// ------------------------------------------------------------------- A

// A new tube goes straight to the entries; the saved records land after the
// data, whatever the last line of the file looks like.
TEST(AddCommand, SavesANewTubeAfterTheLastLineOfData) {
  const std::string records = "6SN7      ECC82\r\n6SN7      5692\r\n";
  const struct {
    const char* name;
    std::string before;
    std::string after;
  } cases[] = {
      {"ended last line", "6L6       5881\r\n", "6L6       5881\r\n" + records},
      {"last line without a line end", "6L6       5881", "6L6       5881\r\n" + records},
      {"Ctrl-Z end marks", std::string("6L6       5881\r\n\x1a\x1a", 18),
       "6L6       5881\r\n" + records},
  };
  TempDir work;
  Terminal term({.directory = work.Path()});
  ReachMenu(term);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    work.Write("tube.dat", c.before);
    Select(term, "a", {5, 5});
    term.TypeLine("6sn7");
    term.WaitForTextAt("Substitute Number :", {25, 7});
    term.TypeLine("ecc82");
    term.TypeLine("5692");
    term.TypeLine("*");
    Screen screen = term.WaitForTextAt("Save this information :", {1, 15});
    ExpectShows(screen, 10, 5, "Enter the substitute numbers now.  End by entering '*' alone.",
                kLightCyan);
    ExpectShows(screen, 25, 7, "Substitute Number :", kLightGreen);
    // The last entry's echo over the glyph field, which it wiped first.
    ExpectShows(screen, 45, 7, "*", kYellow);
    EXPECT_EQ(screen.Text(46, 7, 10), "▒▒▒▒▒▒▒▒▒ ");
    EXPECT_TRUE(ColouredAt(screen, 46, 7, 9, kWhite));
    ExpectShows(screen, 20, 10, Padded("6SN7") + " will be entered with 2 entries.", kLightBlue);
    ExpectShows(screen, 1, 12, "ECC82", kYellow);
    ExpectShows(screen, 1, 13, "5692", kYellow);
    ExpectShows(screen, 1, 15, "Save this information :", kYellow);
    EXPECT_FALSE(screen.Contains("exists in the database"));
    EXPECT_EQ(work.Read("tube.dat"), c.before) << "written before the save";

    term.TypeLine("Y");
    PressReturn(term);
    EXPECT_EQ(work.Read("tube.dat"), c.after);
    ExpectNoWorkFile(work);
  }
  term.TypeLine("x");
  EXPECT_EQ(term.WaitForExit(), 0);
}

// A tube on file shows its count and asks; anything but Y brings the menu
// back at once, with no pause and no file made or changed.
TEST(AddCommand, ExistingTubeIsExtendedOnlyAfterAYes) {
  const std::string before = "6L6       5881\r\n12AX7     ECC83\r\n6L6       KT66\r\n";
  TempDir work;
  work.Write("tube.dat", before);
  Terminal term({.directory = work.Path()});
  ReachMenu(term);

  for (const char* answer : {"n", "yes", ""}) {
    SCOPED_TRACE(std::string("answer \"") + answer + "\"");
    Select(term, "a", {5, 5});
    term.TypeLine("6l6");
    const Screen screen = term.WaitForTextAt("Add more substitutes <Y/N>? ", {28, 11});
    ExpectShows(screen, 5, 5, "Tube Number :6L6", kWhite);
    ExpectShows(screen, 15, 10, Padded("6L6") + " exists in the database and has 2 entries.",
                kYellow);
    ExpectShows(screen, 28, 11, "Add more substitutes <Y/N>? ", kGreen);
    term.TypeLine(answer);
    // Had the command paused, the menu would never come back untyped.
    EXPECT_FALSE(WaitForMenu(term).Contains("PRESS RETURN"));
    EXPECT_EQ(work.Read("tube.dat"), before);
    ExpectNoWorkFile(work);
  }

  Select(term, "a", {5, 5});
  term.TypeLine("6l6");
  term.WaitForTextAt("Add more substitutes <Y/N>? ", {28, 11});
  term.TypeLine("Y");
  term.WaitForTextAt("Substitute Number :", {25, 7});
  term.TypeLine("6550");
  term.TypeLine("*");
  term.WaitForTextAt("Save this information :", {1, 14});
  term.TypeLine("y");
  PressReturn(term);
  EXPECT_EQ(work.Read("tube.dat"), before + "6L6       6550\r\n");
  ExpectNoWorkFile(work);
  term.TypeLine("x");
  EXPECT_EQ(term.WaitForExit(), 0);
}

// Only "*" alone ends the entries: an empty entry, " *" and "**" are
// substitutes. A save declined (here with "yes", which is no) leaves them in
// the work file; a save of nothing erases it.
TEST(AddCommand, OnlyALoneStarEndsTheEntries) {
  const std::string before = "6L6       5881\r\n";
  const struct {
    std::vector<const char*> entries;
    std::string count_message;
    std::vector<const char*> listed;
    const char* save_answer;
    int save_colour;
    std::string work_file;  // empty: no work file afterwards
  } cases[] = {
      {{"*"}, Padded("6V6") + " will be entered with 0 entries.", {}, "Y", kWhite, ""},
      {{"", " *", "**", "*"},
       Padded("6V6") + " will be entered with 3 entries.",
       {"", " *", "**"},
       "yes",
       kYellow,
       "6V6       \r\n6V6        *\r\n6V6       **\r\n"},
  };
  TempDir work;
  work.Write("tube.dat", before);
  Terminal term({.directory = work.Path()});
  ReachMenu(term);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.count_message);
    Select(term, "a", {5, 5});
    term.TypeLine("6v6");
    term.WaitForTextAt("Substitute Number :", {25, 7});
    for (const char* entry : c.entries) term.TypeLine(entry);
    const int save_row = 13 + static_cast<int>(c.listed.size());
    const Screen screen = term.WaitForTextAt("Save this information :", {1, save_row});
    ExpectShows(screen, 20, 10, c.count_message, kLightBlue);
    for (std::size_t i = 0; i < c.listed.size(); ++i) {
      const int row = 12 + static_cast<int>(i);
      EXPECT_EQ(screen.RowText(row), Padded(c.listed[i], 80)) << "row " << row;
    }
    EXPECT_TRUE(ColouredAt(screen, 1, save_row, 23, c.save_colour));

    term.TypeLine(c.save_answer);
    PressReturn(term);
    EXPECT_EQ(work.Read("tube.dat"), before);
    if (c.work_file.empty()) {
      ExpectNoWorkFile(work);
    } else {
      EXPECT_EQ(work.Read("temp.tub"), c.work_file);
    }
  }
  term.TypeLine("x");
  EXPECT_EQ(term.WaitForExit(), 0);
}

// ------------------------------------------------------------------- D

// Declined, the file stays byte for byte; confirmed, it is rewritten, also
// when nothing matched: every kept line whole with a CR LF line end, the data
// ending where it ended before, whatever was hidden behind its end mark kept
// behind it, and the permission bits kept.
TEST(DeleteCommand, RewritesOnlyOnAYesAndKeepsEveryOtherLine) {
  const std::string long_line = "EL34      " + std::string(190, 'k');
  const std::string with_end_mark = "6L6       5881\r12AX7     ECC83\r\n" + long_line +
                                    "\r\n\r\n6L6       KT66\r\n\x1a" + "6L6       lost\r\n";
  const std::string open_last_line = "12AX7     ECC83\r" + long_line;
  const std::string kept = "12AX7     ECC83\r\n" + long_line + "\r\n\r\n";
  const struct {
    const char* name;
    std::string before;
    fs::perms perms;
    const char* tube;
    const char* answer;
    const char* count_line;
    std::string result_line;
    std::string after;
  } cases[] = {
      {"declined", with_end_mark, fs::perms::owner_read | fs::perms::owner_write, "6l6", "n",
       "2 entries will be deleted! ", "Nothing has been deleted.", with_end_mark},
      {"confirmed", with_end_mark, fs::perms::owner_read | fs::perms::owner_write, "6l6", "Y",
       "2 entries will be deleted! ", Padded("6L6") + " and 2 entries have been deleted.",
       kept + "\x1a" + "6L6       lost\r\n"},
      {"nothing matched, confirmed", open_last_line,
       fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read, "zz", "y",
       "0 entries will be deleted! ", Padded("ZZ") + " and 0 entries have been deleted.",
       "12AX7     ECC83\r\n" + long_line + "\r\n"},
  };
  TempDir work;
  Terminal term({.directory = work.Path()});
  ReachMenu(term);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    work.Write("tube.dat", c.before);
    fs::permissions(work.PathOf("tube.dat"), c.perms);
    Select(term, "d", {1, 1});
    term.TypeLine(c.tube);
    Screen screen = term.WaitForTextAt("Continue with erasure :", {1, 4});
    ExpectShows(screen, 1, 1, "Tube Number :" + Upper(c.tube), kWhite);
    ExpectShows(screen, 1, 3, c.count_line, kLightRed);
    ExpectShows(screen, 1, 4, "Continue with erasure :", kYellow);
    term.TypeLine(c.answer);
    screen = PressReturn(term);
    ExpectShows(screen, 1, 5, c.result_line, kWhite);
    EXPECT_EQ(work.Read("tube.dat"), c.after);
    EXPECT_EQ(PermissionsOf(work, "tube.dat"), c.perms);
    ExpectNoWorkFile(work);
  }
  term.TypeLine("x");
  EXPECT_EQ(term.WaitForExit(), 0);
}

TEST(DeleteCommand, MissingFileIsReportedAndNothingIsCreated) {
  TempDir work;
  Terminal term({.directory = work.Path()});
  ReachMenu(term);
  Select(term, "d", {1, 1});
  term.TypeLine("6l6");
  const Screen screen = PressReturn(term);
  ExpectShows(screen, 1, 3, "Cannot find tube.dat", kLightRed);
  EXPECT_FALSE(screen.Contains("Continue with erasure"));
  EXPECT_FALSE(work.Exists("tube.dat"));
  ExpectNoWorkFile(work);
  term.TypeLine("x");
  EXPECT_EQ(term.WaitForExit(), 0);
}

}  // namespace
}  // namespace fil::e2e
