/*
 * Tests the two full-screen pages, OpeningScreen and ShowInformation, against snapshots. One raw
 * string gives the characters and a second gives one letter per cell, mapped to an attribute by
 * the table passed after it. Each page ends in the "PRESS RETURN" pause, fed by one scripted line.
 */
#include "app/screens.h"

#include <gtest/gtest.h>

#include "tests/support/screen_snapshot.h"
#include "tests/support/scripted_terminal.h"

namespace fil {
namespace {

using testing::ScriptedTerminal;
using testing::ShowsScreen;

// The box and the panel with its shade ramps and its shadow, the notice
// below, and the pause; the rows above the box are never painted.
TEST(OpeningScreenTest, BoxPanelShadowNoticeAndPause) {
  ScriptedTerminal terminal;
  Console console(terminal);  // start-up colours: light grey on black
  // An empty line answers the closing pause.
  terminal.TypeLines({""});
  OpeningScreen(console);
  EXPECT_TRUE(ShowsScreen(console.screen(), R"(






                   ░▒▓    Filamentarium  Version III    ▓▒░
                   ░▒▓    By the Filamentarium team     ▓▒░
                   ░▒▓  Copyright (c) 2026 the authors  ▓▒░
                   ░▒▓  Released under the MIT Licence  ▓▒░




           Filamentarium keeps a cross-reference of vacuum-tube
           substitutes in the file tube.dat: look them up, print
           them, add new ones and delete a tube from the menu.
           Free software under the MIT Licence, with no warranty.
           Always check the data sheets before you swap a tube.



                                  PRESS RETURN
)",
                          R"(




.........rrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrr.
.........rrrrrbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbrrrrr.
.........rrrrrbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbkrrrr.
.........rrrrrbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbkrrrr.
.........rrrrrbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbkrrrr.
.........rrrrrbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbkrrrr.
.........rrrrrbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbkrrrr.
.........rrrrrrkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkrrrr.
.........rrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrr.

.........kkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkk.
.........kkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkk.
.........kkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkk.
.........kkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkk.
.........kkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkk.



..................................PPPPPPPPPPPP.
)",
                          {{'.', MakeAttribute(kLightGrey, kBlack)},
                           {'r', MakeAttribute(kWhite, kRed)},
                           {'b', MakeAttribute(kWhite, kBlue)},
                           {'k', MakeAttribute(kWhite, kBlack)},
                           {'P', MakeAttribute(kRed, kBlack, true)}}));
  // The pause read the one scripted line and nothing else.
  EXPECT_TRUE(terminal.AllKeysRead());
}

// The red box, the notice panel painted over it inside its frame of blocks
// and stipple, credits centred on column 40, and the pause with the answer.
TEST(InformationScreenTest, PanelFrameAndShadowOverTheRedBox) {
  // White on black is set before the page is drawn; the 'k' cells around the box show those
  // colours.
  ScriptedTerminal terminal;
  Console console(terminal);
  console.SetForeground(kWhite);
  console.SetBackground(kBlack);
  // "X" answers the pause and is echoed on row 24, as the last snapshot row shows.
  terminal.TypeLines({"X"});
  ShowInformation(console);
  const Screen& s = console.screen();
  // 'f' is red on red for the frame blocks, 's' is black on red for the stipple shadow and 'e' is
  // red on blue where the frame meets the panel edge.
  EXPECT_TRUE(ShowsScreen(s, R"(





                           Filamentarium  Version III
                           By the Filamentarium team
                         Copyright (c) 2026 the authors
                         Released under the MIT Licence


             Filamentarium lists the tubes that can stand in for   ███
             a given tube number. Choose C to see them on the      ▒██
             screen, P to print them, A to add new substitutes     ▒██
             and D to remove every entry of a tube number.         ▒██
             Tube numbers are matched exactly, letter for letter.  ▒██
             Substitutes are suggestions: always check the data    ▒██
             sheets before you plug a tube into your equipment.    ▒██
             Free software under the MIT Licence, no warranty.     ▒██
             ▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒██


                                  PRESS RETURN
X
)",
                          R"(




kkkkkkkkkrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrk
kkkkkkkkkrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrk
kkkkkkkkkrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrk
kkkkkkkkkrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrk
kkkkkkkkkrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrk
kkkkkkkkkrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrk
kkkkkkkkkrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrk
kkkkkkkkkfffnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnneeek
kkkkkkkkkfffnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnsffk
kkkkkkkkkfffnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnsffk
kkkkkkkkkfffnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnsffk
kkkkkkkkkfffnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnsffk
kkkkkkkkkfffnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnsffk
kkkkkkkkkfffnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnsffk
kkkkkkkkkfffnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnsffk
kkkkkkkkkffffsssssssssssssssssssssssssssssssssssssssssssssssssssssssffk
kkkkkkkkksssssssssssssssssssssssssssssssssssssssssssssssssssssssssssssk

kkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkPPPPPPPPPPPPk
Pk
)",
                          {{'k', MakeAttribute(kWhite, kBlack)},
                           {'r', MakeAttribute(kWhite, kRed)},
                           {'n', MakeAttribute(kYellow, kBlue)},
                           {'f', MakeAttribute(kRed, kRed)},
                           {'s', MakeAttribute(kBlack, kRed)},
                           {'e', MakeAttribute(kRed, kBlue)},
                           {'P', MakeAttribute(kRed, kBlack, true)}}));
  // After the pause the console keeps the blinking red attribute of the prompt; the page does not
  // restore the earlier colours.
  EXPECT_EQ(s.Attribute(), MakeAttribute(kRed, kBlack, true));
}

}  // namespace
}  // namespace fil
