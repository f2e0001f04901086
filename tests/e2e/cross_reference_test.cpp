// Looking a tube up on the screen (C) and on the printer (P), driven through a
// real terminal with the real files.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "tests/e2e/expected_screens.h"
#include "tests/e2e/harness.h"

namespace fil::e2e {
namespace {

constexpr int kBlack = 0, kRed = 4, kLightRed = 12, kYellow = 14, kWhite = 15;

constexpr std::string_view kTubes =
    "12AX7     ECC83\r\n"
    "12AT7     ECC81\r\n"
    "12AX7     7025\r\n"
    "12ax7     LOWER\r\n"
    "6L6       5881\r\n"
    "12AX7     5751\r\n";

constexpr std::string_view kNoMatchFor6V6 =
    "There is currently no cross reference available for 6V6       ";

struct Text {
  Position at;
  std::string text;  // ASCII
  int fg;
  bool blink = false;
};

Text PressReturn() { return {{35, 23}, "PRESS RETURN", kRed, true}; }

// Every cell of the screen: the given texts in their colours, blanks
// elsewhere, all on black.
::testing::AssertionResult ShowsOnly(const Screen& screen, const std::vector<Text>& texts) {
  std::vector<std::string> rows(kRows + 1, std::string(kColumns + 1, ' '));
  std::vector<std::vector<const Text*>> owner(kRows + 1,
                                              std::vector<const Text*>(kColumns + 1, nullptr));
  for (const Text& t : texts) {
    for (std::size_t i = 0; i < t.text.size(); ++i) {
      const int column = t.at.column + static_cast<int>(i);
      rows[t.at.row][column] = t.text[i];
      owner[t.at.row][column] = &t;
    }
  }
  std::ostringstream faults;
  for (int row = 1; row <= kRows; ++row) {
    for (int column = 1; column <= kColumns; ++column) {
      const Cell& cell = screen.At(column, row);
      const Text* t = owner[row][column];
      const bool right = cell.ch == static_cast<char32_t>(rows[row][column]) && cell.bg == kBlack &&
                         !cell.bold &&
                         (t == nullptr || (cell.fg == t->fg && cell.blink == t->blink));
      if (!right) faults << "(" << column << "," << row << ") is " << Describe(cell) << "\n";
    }
  }
  if (faults.str().empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << faults.str() << screen.Dump();
}

bool AtPause(const Screen& screen) {
  return screen.cursor == Position{1, 24} && screen.Text(35, 23, 12) == "PRESS RETURN";
}

// Runs C or P from the menu prompt for the typed tube number and returns the
// screen at the pause.
Screen LookUp(Terminal& term, std::string_view command, std::string_view typed) {
  term.TypeLine(command);
  term.WaitFor([](const Screen& s) { return s.cursor == Position{14, 1}; }, "the tube prompt");
  term.TypeLine(typed);
  return term.WaitFor(AtPause, "the pause after the look-up");
}

void BackToMenu(Terminal& term) {
  term.Press("Enter");
  term.WaitFor(AtMenuPrompt, "the menu prompt");
}

TEST(CrossReference, ListsEveryMatchInFileOrderAndSaysSoWhenThereIsNone) {
  // Caps Lock is on in a command: "12ax7" arrives as 12AX7, "12AX7" as 12ax7.
  struct Case {
    const char* typed;
    std::vector<Text> shown;
  };
  const Case cases[] = {
      {"12ax7",
       {{{1, 1}, "Tube Number :12AX7", kWhite},
        {{1, 4}, "Substitute : ECC83", kYellow},
        {{1, 5}, "Substitute : 7025", kYellow},
        {{1, 6}, "Substitute : 5751", kYellow},
        PressReturn()}},
      {"6v6",
       {{{1, 1}, "Tube Number :6V6", kWhite},
        {{1, 4}, std::string(kNoMatchFor6V6), kLightRed},
        PressReturn()}},
      {"12AX7",
       {{{1, 1}, "Tube Number :12ax7", kWhite},
        {{1, 4}, "Substitute : LOWER", kYellow},
        PressReturn()}},
      {" 12ax7",
       {{{1, 1}, "Tube Number : 12AX7", kWhite},
        {{1, 4}, "There is currently no cross reference available for  12AX7    ", kLightRed},
        PressReturn()}},
      // The same look-up again in the same run: the file is read afresh.
      {"12ax7",
       {{{1, 1}, "Tube Number :12AX7", kWhite},
        {{1, 4}, "Substitute : ECC83", kYellow},
        {{1, 5}, "Substitute : 7025", kYellow},
        {{1, 6}, "Substitute : 5751", kYellow},
        PressReturn()}},
  };
  TempDir work;
  work.Write("tube.dat", kTubes);
  Terminal term({.directory = work.Path()});
  ReachMenu(term);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("typed \"") + c.typed + "\"");
    EXPECT_TRUE(ShowsOnly(LookUp(term, "c", c.typed), c.shown));
    BackToMenu(term);
  }
  term.TypeLine("x");
  EXPECT_EQ(term.WaitForExit(), 0);
  EXPECT_EQ(work.Read("tube.dat"), kTubes);
}

// Notes beside tube.dat are for the command line: C shows exactly what it
// shows without them, and leaves them as they were.
TEST(CrossReference, NotesLeaveTheScreenAsItWas) {
  constexpr std::string_view kNotes =
      "12AX7     5751\tlower gain: mu about 70 against 100\r\n12AX7     ECC83\tsame\r\n";
  TempDir work;
  work.Write("tube.dat", kTubes);
  work.Write("notes.dat", kNotes);
  Terminal term({.directory = work.Path()});
  ReachMenu(term);
  EXPECT_TRUE(ShowsOnly(LookUp(term, "c", "12ax7"), {{{1, 1}, "Tube Number :12AX7", kWhite},
                                                     {{1, 4}, "Substitute : ECC83", kYellow},
                                                     {{1, 5}, "Substitute : 7025", kYellow},
                                                     {{1, 6}, "Substitute : 5751", kYellow},
                                                     PressReturn()}));
  BackToMenu(term);
  term.TypeLine("x");
  EXPECT_EQ(term.WaitForExit(), 0);
  EXPECT_EQ(work.Read("notes.dat"), kNotes);
}

TEST(CrossReference, ThirtyMatchesScrollTheFirstOnesAway) {
  std::string tubes;
  for (int k = 1; k <= 30; ++k) tubes += "6L6       KT66-" + std::to_string(100 + k) + "\r\n";
  TempDir work;
  work.Write("tube.dat", tubes);
  Terminal term({.directory = work.Path()});
  ReachMenu(term);

  // Row r holds match line r + 6, so rows 23 and 24 hold lines 29 and 30.
  std::vector<Text> shown;
  for (int row = 1; row <= 24; ++row) {
    shown.push_back({{1, row}, "Substitute : KT66-" + std::to_string(106 + row), kYellow});
  }
  shown.push_back(PressReturn());
  EXPECT_TRUE(ShowsOnly(LookUp(term, "c", "6l6"), shown));

  // The pause's answer is echoed over the start of the last match line.
  term.Type("zz");
  const Screen screen = term.WaitForTextAt("ZZ", {1, 24});
  EXPECT_TRUE(ShowsText(screen, {1, 24}, "ZZ", kRed, kBlack, true));
  EXPECT_TRUE(ShowsText(screen, {3, 24}, "bstitute : KT66-130", kYellow, kBlack));
  BackToMenu(term);
}

TEST(CrossReference, MissingFileIsReportedAndTheMenuComesBack) {
  TempDir work;
  TempDir printer;
  Terminal term(
      {.directory = work.Path(), .environment = {{"LPT1", printer.PathOf("lpt1").string()}}});
  ReachMenu(term);
  for (const char* command : {"c", "p"}) {
    SCOPED_TRACE(command);
    EXPECT_TRUE(
        ShowsOnly(LookUp(term, command, "12ax7"), {{{1, 1}, "Tube Number :12AX7", kWhite},
                                                   {{1, 3}, "Cannot find tube.dat", kLightRed},
                                                   PressReturn()}));
    BackToMenu(term);
  }
  term.TypeLine("x");
  EXPECT_EQ(term.WaitForExit(), 0);
  EXPECT_TRUE(std::filesystem::is_empty(work.Path()));
  EXPECT_TRUE(!printer.Exists("lpt1") || printer.Read("lpt1").empty());
}

TEST(PrintCrossReference, PrintsOneLinePerMatchAndNothingElse) {
  struct Case {
    const char* name;
    std::function<std::string(const std::filesystem::path&)> lpt1;
    const char* job_start;  // what the printer adds around each job
    const char* job_end;
  };
  const Case cases[] = {
      {"a file", [](const std::filesystem::path& out) { return out.string(); }, "", ""},
      // A command runs once per P that prints, and has finished by the pause:
      // its marks stand around each job's lines.
      {"a command",
       [](const std::filesystem::path& out) {
         return "|{ echo job; cat; echo end; } >> '" + out.string() + "'";
       },
       "job\n", "end\n"},
  };
  const std::string lines =
      "ECC83 is a substitute for 12AX7     \r\n"
      "7025 is a substitute for 12AX7     \r\n"
      "5751 is a substitute for 12AX7     \r\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir work;
    TempDir printer;
    work.Write("tube.dat", kTubes);
    Terminal term(
        {.directory = work.Path(), .environment = {{"LPT1", c.lpt1(printer.PathOf("lpt1"))}}});
    ReachMenu(term);
    const std::string job = c.job_start + lines + c.job_end;

    // No confirmation on the screen; the job is complete at the pause.
    EXPECT_TRUE(ShowsOnly(LookUp(term, "p", "12ax7"),
                          {{{1, 1}, "Tube Number :12AX7", kWhite}, PressReturn()}));
    EXPECT_EQ(printer.Read("lpt1"), job);
    BackToMenu(term);
    LookUp(term, "p", "12ax7");
    EXPECT_EQ(printer.Read("lpt1"), job + job);
    BackToMenu(term);

    EXPECT_TRUE(
        ShowsOnly(LookUp(term, "p", "6v6"), {{{1, 1}, "Tube Number :6V6", kWhite},
                                             {{1, 4}, std::string(kNoMatchFor6V6), kLightRed},
                                             PressReturn()}));
    BackToMenu(term);
    term.TypeLine("x");
    EXPECT_EQ(term.WaitForExit(), 0);
    EXPECT_EQ(printer.Read("lpt1"), job + job);
    EXPECT_EQ(work.Read("tube.dat"), kTubes);
  }
}

// A print command that fails has not printed the job: the program ends as on
// a printer's write fault.
TEST(PrintCrossReference, AFailingPrintCommandIsAWriteFault) {
  TempDir work;
  work.Write("tube.dat", kTubes);
  Terminal term({.directory = work.Path(), .environment = {{"LPT1", "|false"}}});
  ReachMenu(term);
  term.TypeLine("p");
  term.WaitFor([](const Screen& s) { return s.cursor == Position{14, 1}; }, "the tube prompt");
  term.TypeLine("12ax7");
  EXPECT_EQ(term.WaitForExit(), 160);
  EXPECT_TRUE(term.Capture().Contains("Runtime error 160 at "));
  EXPECT_EQ(work.Read("tube.dat"), kTubes);
}

}  // namespace
}  // namespace fil::e2e
