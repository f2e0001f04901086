#include "app/screens.h"

#include <gtest/gtest.h>

#include "tests/support/screen_expect.h"
#include "tests/support/scripted_terminal.h"

namespace fil {
namespace {

using testing::ScriptedTerminal;
using testing::ShowsAt;

constexpr std::uint8_t kLight = 176, kMedium = 177, kDark = 178, kBlock = 219;

struct Spot {
  int column, row;
  std::uint8_t ch;
  TextAttribute attr;
};

void ExpectSpots(const Screen& s, std::initializer_list<Spot> spots) {
  for (const Spot& spot : spots) {
    EXPECT_EQ(s.At(spot.column, spot.row).ch, spot.ch) << spot.column << "," << spot.row;
    EXPECT_EQ(int{s.At(spot.column, spot.row).attr}, int{spot.attr})
        << spot.column << "," << spot.row;
  }
}

TEST(OpeningScreenTest, BoxPanelShadowNoticeAndPause) {
  ScriptedTerminal terminal;
  Console console(terminal);  // start-up colours: light grey on black
  terminal.TypeLines({""});
  OpeningScreen(console);
  const Screen& s = console.screen();

  const TextAttribute box = MakeAttribute(kWhite, kRed);
  const TextAttribute panel = MakeAttribute(kWhite, kBlue);
  const TextAttribute shadow = MakeAttribute(kWhite, kBlack);
  ExpectSpots(s, {
                     {1, 1, ' ', MakeAttribute(kLightGrey, kBlack)},  // never painted
                     {10, 5, ' ', box},
                     {69, 13, ' ', box},
                     {65, 6, ' ', box},  // the shadow starts a row below the panel
                     {15, 6, ' ', panel},
                     {64, 11, ' ', panel},
                     {20, 7, kLight, panel},
                     {21, 7, kMedium, panel},
                     {22, 7, kDark, panel},
                     {57, 7, kDark, panel},
                     {58, 7, kMedium, panel},
                     {59, 7, kLight, panel},
                     {65, 7, ' ', shadow},
                     {65, 11, ' ', shadow},
                     {66, 7, ' ', box},
                     {15, 12, ' ', box},
                     {16, 12, ' ', shadow},
                     {65, 12, ' ', shadow},
                     {66, 12, ' ', box},
                 });
  EXPECT_TRUE(ShowsAt(s, 23, 7, "    Filamentarium  Version III    ", panel));
  // An odd blank left over goes to the right of the centred text.
  EXPECT_TRUE(ShowsAt(s, 23, 8, "    By the Filamentarium team     ", panel));
  // Every framed line keeps a blank between its text and the glyphs.
  for (int row = 7; row <= 10; ++row) {
    EXPECT_TRUE(ShowsAt(s, 23, row, " ", panel)) << row;
    EXPECT_TRUE(ShowsAt(s, 56, row, " ", panel)) << row;
  }
  for (int row = 15; row <= 19; ++row) {
    EXPECT_TRUE(ShowsAt(s, 10, row, "  ", shadow)) << row;
    EXPECT_NE(s.At(12, row).ch, ' ') << row;
  }
  EXPECT_TRUE(ShowsAt(s, 35, 23, "PRESS RETURN", MakeAttribute(kRed, kBlack, true)));
  EXPECT_TRUE(terminal.AllKeysRead());
}

TEST(InformationScreenTest, PanelFrameAndShadowOverTheRedBox) {
  ScriptedTerminal terminal;
  Console console(terminal);
  console.SetForeground(kWhite);
  console.SetBackground(kBlack);
  terminal.TypeLines({"X"});
  ShowInformation(console);
  const Screen& s = console.screen();

  const TextAttribute box = MakeAttribute(kWhite, kRed);
  const TextAttribute notice = MakeAttribute(kYellow, kBlue);
  const TextAttribute frame = MakeAttribute(kRed, kRed);
  const TextAttribute stipple = MakeAttribute(kBlack, kRed);
  const TextAttribute black = MakeAttribute(kWhite, kBlack);
  ExpectSpots(s, {
                     {9, 5, ' ', black},
                     {10, 5, ' ', box},
                     {70, 11, ' ', box},
                     {71, 11, ' ', black},
                     {10, 12, ' ', frame},
                     {12, 12, ' ', frame},
                     {13, 12, ' ', notice},  // the panel paints over the box
                     {67, 12, ' ', notice},
                     {68, 12, kBlock, MakeAttribute(kRed, kBlue)},
                     {70, 12, kBlock, MakeAttribute(kRed, kBlue)},
                     {68, 13, kMedium, stipple},
                     {69, 13, kBlock, frame},
                     {70, 19, kBlock, frame},
                     {13, 19, ' ', notice},
                     {13, 20, ' ', frame},
                     {14, 20, kMedium, stipple},
                     {68, 20, kMedium, stipple},
                     {69, 20, kBlock, frame},
                     {10, 21, ' ', stipple},
                     {70, 21, ' ', stipple},
                     {10, 22, ' ', black},
                 });
  EXPECT_TRUE(ShowsAt(s, 28, 6, "Filamentarium  Version III", box));
  EXPECT_TRUE(ShowsAt(s, 27, 6, " ", box));
  // Credits are centred on column 40.
  EXPECT_TRUE(ShowsAt(s, 28, 7, "By the Filamentarium team", box));
  EXPECT_TRUE(ShowsAt(s, 27, 7, " ", box));
  // The notice keeps clear of the frame: text only in columns 14 to 66.
  for (int row = 12; row <= 19; ++row) {
    EXPECT_NE(s.At(14, row).ch, ' ') << row;
    EXPECT_EQ(s.At(67, row).ch, ' ') << row;
  }
  EXPECT_TRUE(ShowsAt(s, 35, 23, "PRESS RETURN", MakeAttribute(kRed, kBlack, true)));
  EXPECT_EQ(s.Attribute(), MakeAttribute(kRed, kBlack, true));
}

}  // namespace
}  // namespace fil
