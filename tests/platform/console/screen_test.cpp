#include "platform/console/screen.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

namespace fil {
namespace {

constexpr TextAttribute kWhiteOnBlack = MakeAttribute(kWhite, kBlack);

struct RowExpectation {
  int row;
  std::string starts_with;
};

struct WriteCase {
  const char* name;
  Position start;
  std::string bytes;
  Position cursor;
  std::vector<RowExpectation> rows;
  std::uint64_t bells = 0;
};

std::string Blank() { return std::string(kColumns, ' '); }

class WritingRules : public testing::TestWithParam<WriteCase> {};

TEST_P(WritingRules, MoveTheCursorAndStoreCharacters) {
  const WriteCase& c = GetParam();
  Screen screen;
  screen.GoTo(c.start.column, c.start.row);
  screen.WriteText(c.bytes);
  EXPECT_EQ(screen.Cursor(), c.cursor);
  EXPECT_EQ(screen.Bells(), c.bells);
  for (const RowExpectation& r : c.rows) {
    EXPECT_EQ(screen.RowText(r.row).substr(0, r.starts_with.size()), r.starts_with)
        << "row " << r.row;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Screen, WritingRules,
    testing::Values(
        WriteCase{"CarriageReturnOnlyGoesToColumnOne", {1, 1}, "AB\rC", {2, 1}, {{1, "CB"}}},
        WriteCase{"LineFeedOnlyGoesDown", {1, 1}, "AB\nC", {4, 2}, {{1, "AB "}, {2, "  C"}}},
        WriteCase{"BackspaceErasesNothing", {1, 1}, "AB\b\bC", {2, 1}, {{1, "CB"}}},
        WriteCase{"BackspaceStopsAtColumnOne", {1, 3}, "\b\bX", {2, 3}, {{3, "X "}}},
        WriteCase{"BellRingsWithoutMoving", {5, 2}, "A\aB\a", {7, 2}, {{2, "    AB "}}, 2},
        WriteCase{"WrapsPastColumnEighty",
                  {79, 1},
                  "ABC",
                  {2, 2},
                  {{1, Blank().substr(0, 78) + "AB"}, {2, "C "}}},
        WriteCase{"EightyCharactersAndLineEndLeaveAnEmptyRow",
                  {1, 1},
                  std::string(kColumns, 'x') + "\r\n",
                  {1, 3},
                  {{1, std::string(kColumns, 'x')}, {2, Blank()}}}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(Screen, ScrollsAtRowTwentyFiveWithTheNewRowInTheCurrentAttribute) {
  struct Case {
    const char* name;
    std::string bytes;  // written at (80,25) after marking rows 24 and 25
    Position cursor;
    std::string row23, row24;
  };
  const Case cases[] = {
      {"LineFeedScrolls", "\n", {80, 25}, "row 24", "row 25"},
      {"WritingColumnEightyScrollsAtOnce",
       "Z",
       {1, 25},
       "row 24",
       "row 25" + std::string(73, ' ') + "Z"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Screen screen;
    screen.GoTo(1, 24);
    screen.WriteText("row 24");
    screen.GoTo(1, 25);
    screen.WriteText("row 25");
    screen.SetForeground(kYellow);
    screen.SetBackground(kBlue);
    screen.GoTo(80, 25);
    screen.WriteText(c.bytes);
    EXPECT_EQ(screen.Cursor(), c.cursor);
    EXPECT_EQ(screen.RowText(23).substr(0, c.row23.size()), c.row23);
    EXPECT_EQ(screen.RowText(24).substr(0, c.row24.size()), c.row24);
    EXPECT_EQ(screen.RowText(25), Blank());
    EXPECT_EQ(screen.At(1, 24).attr, MakeAttribute(kLightGrey, kBlack));
    for (int column = 1; column <= kColumns; ++column) {
      ASSERT_EQ(screen.At(column, 25).attr, MakeAttribute(kYellow, kBlue)) << column;
    }
  }
}

TEST(Screen, ColoursChangeOnlyTheirOwnBits) {
  struct Case {
    const char* name;
    std::vector<std::pair<char, int>> steps;  // 'f' foreground, 'b' background
    TextAttribute expected;
  };
  const Case cases[] = {
      {"BlinkingRedKeepsBackground", {{'b', kBlue}, {'f', 132}}, MakeAttribute(kRed, kBlue, true)},
      {"SixteenIsBlinkingBlack", {{'f', 16}}, MakeAttribute(kBlack, kBlack, true)},
      {"ForegroundBelowSixteenClearsBlink", {{'f', 132}, {'f', kWhite}}, kWhiteOnBlack},
      {"BackgroundKeepsForegroundAndBlink",
       {{'f', 132}, {'b', kRed}},
       MakeAttribute(kRed, kRed, true)},
      {"BackgroundIsTakenModEight", {{'f', kWhite}, {'b', 12}}, MakeAttribute(kWhite, kRed)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Screen screen;
    for (const auto& [which, color] : c.steps) {
      which == 'f' ? screen.SetForeground(color) : screen.SetBackground(color);
    }
    EXPECT_EQ(screen.Attribute(), c.expected);
    screen.WriteText("A");
    EXPECT_EQ(screen.At(1, 1), (Cell{'A', c.expected}));
    EXPECT_EQ(screen.At(2, 1), (Cell{' ', MakeAttribute(kLightGrey, kBlack)}));
  }
}

TEST(Screen, ClearScreenUsesTheWholeAttributeAndHomesTheCursor) {
  Screen screen(kWhiteOnBlack);
  EXPECT_EQ(screen.At(80, 25), (Cell{' ', kWhiteOnBlack}));
  screen.WriteText("text");
  screen.GoTo(40, 12);
  screen.SetForeground(132);
  screen.SetBackground(kBlue);
  screen.ClearScreen();
  EXPECT_EQ(screen.Cursor(), (Position{1, 1}));
  for (int row = 1; row <= kRows; ++row) {
    for (int column = 1; column <= kColumns; ++column) {
      ASSERT_EQ(screen.At(column, row), (Cell{' ', MakeAttribute(kRed, kBlue, true)}))
          << column << "," << row;
    }
  }
}

TEST(Screen, GoToOutsideTheScreenLeavesTheCursor) {
  const Position targets[] = {{0, 5}, {81, 5}, {10, 0}, {10, 26}, {-1, -1}};
  for (const Position& target : targets) {
    Screen screen;
    screen.GoTo(7, 9);
    screen.GoTo(target.column, target.row);
    EXPECT_EQ(screen.Cursor(), (Position{7, 9})) << target.column << "," << target.row;
  }
  Screen screen;
  screen.GoTo(80, 25);
  EXPECT_EQ(screen.Cursor(), (Position{80, 25}));
}

TEST(Screen, IntegersAreDecimalWithoutLeadingBlanks) {
  const std::pair<long long, std::string> cases[] = {
      {0, "0"}, {1, "1"}, {1234, "1234"}, {-7, "-7"}, {LLONG_MIN, "-9223372036854775808"}};
  for (const auto& [number, text] : cases) {
    Screen screen;
    screen.WriteText(number);
    EXPECT_EQ(screen.RowText(1).substr(0, text.size() + 1), text + " ");
    EXPECT_EQ(screen.Cursor(), (Position{static_cast<int>(text.size()) + 1, 1}));
    screen.WriteLine(number);
    EXPECT_EQ(screen.Cursor(), (Position{1, 2}));
  }
}

}  // namespace
}  // namespace fil
