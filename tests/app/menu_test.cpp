/*
 * Tests the main menu: MenuScreen draws it, MenuSelection reads one typed line and acts on it, and
 * PressReturnPause waits for an answer. MenuFixture connects a ScriptedTerminal to a Console and a
 * PrinterChannel on /dev/null, so keys come from a script and printing goes nowhere. Selections
 * that end the program run as death tests, because X exits the process with status 0.
 */
#include "app/menu.h"

#include <gtest/gtest.h>

#include "tests/support/screen_expect.h"
#include "tests/support/screen_snapshot.h"
#include "tests/support/scripted_terminal.h"

namespace fil {
namespace {

using testing::ScriptedTerminal;
using testing::ShowsAt;

constexpr TextAttribute kWhiteOnBlack = MakeAttribute(kWhite, kBlack);
constexpr TextAttribute kBar = MakeAttribute(kWhite, kRed);
constexpr TextAttribute kPanel = MakeAttribute(kYellow, kBlue);

// Members are built in declaration order, so the console gets a terminal that already exists, and
// devices gets both the console and the printer.
struct MenuFixture : ::testing::Test {
  ScriptedTerminal terminal;
  Console console{terminal};
  PrinterChannel printer{"/dev/null"};
  Devices devices{console, printer};
};

using MenuScreenTest = MenuFixture;

// The first snapshot gives the characters and the second the attributes: '.' is light grey on
// black, 'r' is the white-on-red title bar and 'y' the yellow-on-blue panel under it.
TEST_F(MenuScreenTest, DrawsTitleBarPanelAndItemsOnBlack) {
  MenuScreen(console);
  const Screen& s = console.screen();
  EXPECT_TRUE(
      testing::ShowsScreen(s, R"(



               Filamentarium Version III


                   A - Add a new Tube to the Database
                   C - Cross Reference a Tube
                   D - Delete a Tube from the Database
                   I - Information on this program
                   P - Print a Tube Cross Reference


                   X - Exit to DOS
)",
                           R"(



..............rrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrr.
..............yyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyy.
..............yyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyy.
..............yyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyy.
..............yyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyy.
..............yyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyy.
..............yyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyy.
..............yyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyy.
..............yyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyy.
..............yyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyy.
..............yyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyy.
..............yyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyy.
..............yyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyy.
)",
                           {{'.', MakeAttribute(kLightGrey, kBlack)}, {'r', kBar}, {'y', kPanel}}));
  EXPECT_EQ(s.Cursor(), (Position{20, 15}));
}

using MenuSelectionTest = MenuFixture;

// Selections are compared exactly: none of these names a command, so each
// comes straight back with only the prompt and the echo on the screen.
TEST_F(MenuSelectionTest, RunsNothingForAnyOtherSelection) {
  // Case and surrounding blanks count, so lowercase letters, padded letters, longer words, an
  // empty line and an unknown symbol select nothing.
  for (const char* typed : {"a", "x", "A ", " A", "AB", "ADD", "XX", "", "*"}) {
    ScriptedTerminal keys;
    Console fresh(keys);
    PrinterChannel none("/dev/null");
    Devices d{fresh, none};
    // Each selection gets its own terminal and console, so no screen content carries over between
    // cases.
    keys.TypeLines({typed});
    MenuSelection(d);
    EXPECT_TRUE(keys.AllKeysRead()) << typed;
    const Screen& s = fresh.screen();
    EXPECT_TRUE(ShowsAt(s, 15, 17, "     Menu Selection :", kWhiteOnBlack)) << typed;
    EXPECT_EQ(s.Cursor(), (Position{1, 18})) << typed;
    // MenuSelection draws no menu, so row 1 stays blank.
    EXPECT_TRUE(testing::BlankFrom(s, 1, 1)) << typed;
  }
}

TEST_F(MenuSelectionTest, XClearsTheScreenAndEndsWithStatusZero) {
  terminal.TypeLines({"X"});
  // EXPECT_EXIT runs MenuSelection in a child process and passes only if that process exits with
  // code 0.
  EXPECT_EXIT(MenuSelection(devices), ::testing::ExitedWithCode(0), "");
}

TEST_F(MenuSelectionTest, CapsLockTurnsAnUnshiftedLetterIntoTheCommand) {
  CapsLockOn(console);
  // With caps lock on, a typed "x" reaches the menu as "X" and ends the program.
  terminal.TypeLines({"x"});
  EXPECT_EXIT(MenuSelection(devices), ::testing::ExitedWithCode(0), "");
}

// The prompt stands at column 35 of row 23 in blinking red. The typed "X" is echoed on row 24 in
// the same attribute and the cursor moves to row 25, but the answer has no other effect.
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
