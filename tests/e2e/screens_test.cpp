// The title screens and the menu as a real terminal shows them, cell by cell.

#include <gtest/gtest.h>

#include "tests/e2e/expected_screens.h"
#include "tests/e2e/harness.h"

namespace fil::e2e {
namespace {

constexpr int kBlack = 0, kBlue = 1, kRed = 4, kYellow = 14, kWhite = 15;

TEST(Screens, OpeningMenuAndInformationShowEveryCellInTheRealTerminal) {
  const ExpectedPictures expected = DrawExpectedPictures();
  Terminal term;

  Screen screen = WaitForPicture(term, expected.opening, {1, 24}, "the opening screen");
  EXPECT_TRUE(ShowsText(screen, {35, 23}, "PRESS RETURN", kRed, kBlack, true));
  EXPECT_TRUE(ShowsText(screen, {15, 7}, "     ░▒▓    Filamentarium  Version III    ▓▒░     ",
                        kWhite, kBlue));
  EXPECT_TRUE(ShowsText(screen, {10, 5}, std::string(60, ' '), kWhite, kRed));
  EXPECT_TRUE(ShowsText(screen, {65, 6}, " ", kWhite, kRed));  // above the right shadow
  EXPECT_TRUE(ShowsText(screen, {65, 7}, " ", kWhite, kBlack));
  EXPECT_TRUE(ShowsText(screen, {16, 12}, std::string(50, ' '), kWhite, kBlack));
  EXPECT_TRUE(ShowsText(screen, {15, 8}, "     ░▒▓    By the Filamentarium team     ▓▒░     ",
                        kWhite, kBlue));
  EXPECT_TRUE(ShowsText(screen, {10, 15}, "  Filamentarium keeps a cross-reference of vacuum-tube",
                        kWhite, kBlack));
  // Caps Lock is left as the user had it until the first menu: "x" stays "x".
  term.Type("x");
  screen = term.WaitForTextAt("x", {1, 24});
  EXPECT_TRUE(ShowsText(screen, {1, 24}, "x", kRed, kBlack, true));
  term.Press("Enter");

  screen = WaitForPicture(term, expected.menu, {36, 17}, "the menu");
  EXPECT_TRUE(ShowsText(screen, {15, 4}, " Filamentarium Version III" + std::string(24, ' '),
                        kWhite, kRed));
  // Outside the bar and the panel the screen stays black.
  EXPECT_EQ(screen.At(14, 4).bg, kBlack);
  EXPECT_EQ(screen.At(65, 16).bg, kBlack);
  const char* const menu_lines[] = {
      "A - Add a new Tube to the Database", "C - Cross Reference a Tube",
      "D - Delete a Tube from the Database", "I - Information on this program",
      "P - Print a Tube Cross Reference"};
  for (int row = 7; const char* line : menu_lines) {
    EXPECT_TRUE(ShowsText(screen, {20, row++}, line, kYellow, kBlue));
  }
  EXPECT_TRUE(ShowsText(screen, {20, 14}, "X - Exit to DOS", kYellow, kBlue));
  EXPECT_TRUE(ShowsText(screen, {15, 16}, std::string(50, ' '), kYellow, kBlue));
  EXPECT_TRUE(ShowsText(screen, {15, 17}, "     Menu Selection :", kWhite, kBlack));

  // The pause's answer is echoed with Caps Lock on, and only ends the pause.
  term.TypeLine("i");
  screen = WaitForPicture(term, expected.information, {1, 24}, "the information screen");
  EXPECT_TRUE(ShowsText(screen, {28, 6}, "Filamentarium  Version III", kWhite, kRed));
  EXPECT_TRUE(ShowsText(screen, {28, 7}, "By the Filamentarium team", kWhite, kRed));
  EXPECT_TRUE(ShowsText(screen, {14, 12}, "Filamentarium lists the tubes that can stand in for",
                        kYellow, kBlue));
  EXPECT_TRUE(ShowsText(screen, {68, 12}, "███", kRed, kBlue));
  EXPECT_TRUE(ShowsText(screen, {68, 13}, "▒", kBlack, kRed));
  EXPECT_TRUE(ShowsText(screen, {69, 13}, "██", kRed, kRed));
  std::string stipple;
  for (int i = 0; i < 55; ++i) stipple += "▒";
  EXPECT_TRUE(ShowsText(screen, {14, 20}, stipple, kBlack, kRed));
  EXPECT_TRUE(ShowsText(screen, {10, 21}, std::string(61, ' '), kBlack, kRed));
  EXPECT_TRUE(ShowsText(screen, {35, 23}, "PRESS RETURN", kRed, kBlack, true));
  term.Type("x");
  term.WaitForTextAt("X", {1, 24});
  term.Press("Enter");

  // Drawn on black again, nothing of the red and blue left behind.
  WaitForPicture(term, expected.menu, {36, 17}, "the menu after the information screen");
  term.TypeLine("x");
  EXPECT_EQ(term.WaitForExit(), 0);
}

}  // namespace
}  // namespace fil::e2e
