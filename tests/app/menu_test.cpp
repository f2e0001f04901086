#include "app/menu.h"

#include <gtest/gtest.h>

#include "tests/support/screen_expect.h"
#include "tests/support/scripted_terminal.h"

namespace fil {
namespace {

using testing::ScriptedTerminal;
using testing::ShowsAt;

constexpr TextAttribute kWhiteOnBlack = MakeAttribute(kWhite, kBlack);
constexpr TextAttribute kBar = MakeAttribute(kWhite, kRed);
constexpr TextAttribute kPanel = MakeAttribute(kYellow, kBlue);

struct MenuFixture : ::testing::Test {
  ScriptedTerminal terminal;
  Console console{terminal};
  PrinterChannel printer{"/dev/null"};
  Devices devices{console, printer};
};

using MenuScreenTest = MenuFixture;

TEST_F(MenuScreenTest, DrawsTitleBarPanelAndItemsOnBlack) {
  MenuScreen(console);
  const Screen& s = console.screen();
  EXPECT_TRUE(ShowsAt(s, 15, 4, " Filamentarium Version III" + std::string(24, ' '), kBar));
  for (int row = 5; row <= 16; ++row) {
    EXPECT_EQ(s.At(15, row).attr, kPanel) << row;
    EXPECT_EQ(s.At(64, row).attr, kPanel) << row;
    EXPECT_EQ(BackgroundOf(s.At(14, row).attr), kBlack) << row;
    EXPECT_EQ(BackgroundOf(s.At(65, row).attr), kBlack) << row;
  }
  const struct {
    int row;
    const char* text;
  } items[] = {{7, "A - Add a new Tube to the Database"},  {8, "C - Cross Reference a Tube"},
               {9, "D - Delete a Tube from the Database"}, {10, "I - Information on this program"},
               {11, "P - Print a Tube Cross Reference"},   {14, "X - Exit to DOS"}};
  for (const auto& item : items) EXPECT_TRUE(ShowsAt(s, 20, item.row, item.text, kPanel));
  EXPECT_TRUE(ShowsAt(s, 15, 12, std::string(50, ' '), kPanel));
  EXPECT_TRUE(ShowsAt(s, 15, 13, std::string(50, ' '), kPanel));
  for (int row : {1, 2, 3, 17, 25}) EXPECT_EQ(BackgroundOf(s.At(40, row).attr), kBlack) << row;
  EXPECT_EQ(s.Cursor(), (Position{20, 15}));
}

using MenuSelectionTest = MenuFixture;

// Selections are compared exactly: none of these names a command, so each
// comes straight back with only the prompt and the echo on the screen.
TEST_F(MenuSelectionTest, RunsNothingForAnyOtherSelection) {
  for (const char* typed : {"a", "x", "A ", " A", "AB", "ADD", "XX", "", "*"}) {
    ScriptedTerminal keys;
    Console fresh(keys);
    PrinterChannel none("/dev/null");
    Devices d{fresh, none};
    keys.TypeLines({typed});
    MenuSelection(d);
    EXPECT_TRUE(keys.AllKeysRead()) << typed;
    const Screen& s = fresh.screen();
    EXPECT_TRUE(ShowsAt(s, 15, 17, "     Menu Selection :", kWhiteOnBlack)) << typed;
    EXPECT_EQ(s.Cursor(), (Position{1, 18})) << typed;
    EXPECT_TRUE(testing::BlankFrom(s, 1, 1)) << typed;
  }
}

TEST_F(MenuSelectionTest, XClearsTheScreenAndEndsWithStatusZero) {
  terminal.TypeLines({"X"});
  EXPECT_EXIT(MenuSelection(devices), ::testing::ExitedWithCode(0), "");
}

TEST_F(MenuSelectionTest, CapsLockTurnsAnUnshiftedLetterIntoTheCommand) {
  CapsLockOn(console);
  terminal.TypeLines({"x"});
  EXPECT_EXIT(MenuSelection(devices), ::testing::ExitedWithCode(0), "");
}

TEST_F(MenuFixture, PressReturnPauseBlinksRedAndIgnoresTheAnswer) {
  console.SetBackground(kBlack);
  terminal.TypeLines({"X"});
  PressReturnPause(console);
  const Screen& s = console.screen();
  EXPECT_TRUE(ShowsAt(s, 35, 23, "PRESS RETURN", MakeAttribute(kRed, kBlack, true)));
  EXPECT_TRUE(ShowsAt(s, 1, 24, "X", MakeAttribute(kRed, kBlack, true)));
  EXPECT_EQ(s.Cursor(), (Position{1, 25}));
}

}  // namespace
}  // namespace fil
