#include "app/screens.h"

#include <string>
#include <string_view>

#include "app/menu.h"
#include "platform/base/cp437.h"

namespace fil {
namespace {

// Both screens stand on a backdrop whose left edge is this column; the
// information screen's is this wide.
constexpr int kBackdropColumn = 10;
constexpr int kInformationWidth = 61;
// The text of the information screen's red top is centred on this column.
constexpr int kCentreColumn = 40;

// The opening screen's panel: the title on its first text row, the credits
// below, then one blank row; the shadow falls below and to the right.
constexpr int kTitleRow = 7;
constexpr int kPanelBottomRow = 11;

// The information screen's blue part, inside the red frame.
constexpr int kInformationTopRow = 12;
constexpr int kInformationBottomRow = 20;
// The frame's right side: a column of shade, then two of full blocks.
constexpr int kFrameColumn = 68;

constexpr std::string_view kTitle = "Filamentarium  Version III";
constexpr std::string_view kCredits[] = {
    "By the Filamentarium team",
    "Copyright (c) 2026 the authors",
    "Released under the MIT Licence",
};

struct NoticeLine {
  std::string_view text;
  int width;  // the line is padded with blanks to this width
};

constexpr NoticeLine kOpeningNotice[] = {
    {"  Filamentarium keeps a cross-reference of vacuum-tube", 58},
    {"  substitutes in the file tube.dat: look them up, print", 58},
    {"  them, add new ones and delete a tube from the menu.", 58},
    {"  Free software under the MIT Licence, with no warranty.", 58},
    {"  Always check the data sheets before you swap a tube.", 55},
};

// Each line stands four blanks in from the panel's edge and keeps four blanks
// clear on its right, so the frame drawn afterwards covers only blanks.
constexpr std::string_view kInformationNotice[] = {
    "Filamentarium lists the tubes that can stand in for",
    "a given tube number. Choose C to see them on the",
    "screen, P to print them, A to add new substitutes",
    "and D to remove every entry of a tube number.",
    "Tube numbers are matched exactly, letter for letter.",
    "Substitutes are suggestions: always check the data",
    "sheets before you plug a tube into your equipment.",
    "Free software under the MIT Licence, no warranty.",
};

std::string Blanks(int count) { return std::string(static_cast<std::size_t>(count), ' '); }

std::string Padded(std::string_view text, int width) {
  std::string line(text);
  line.resize(static_cast<std::size_t>(width), ' ');
  return line;
}

// A line of the opening panel: the text centred in the field between shade
// glyphs, five blanks in from either edge; an odd blank left over goes to
// the right.
std::string FramedLine(std::string_view text) {
  constexpr int kMargin = 5;
  constexpr int kField = kPanelWidth - 2 * (kMargin + 3);
  const int spare = kField - static_cast<int>(text.size());
  std::string line = Blanks(kMargin);
  line += {kLightShade, kMediumShade, kDarkShade};
  line += Blanks(spare / 2);
  line += text;
  line += Blanks(spare - spare / 2);
  line += {kDarkShade, kMediumShade, kLightShade};
  line += Blanks(kMargin);
  return line;
}

// Written from the panel's column so that the text's first character falls
// at the centre column - (n - 1) / 2.
std::string Centred(std::string_view text) {
  const int first = kCentreColumn - (static_cast<int>(text.size()) - 1) / 2;
  return Blanks(first - kPanelColumn) + std::string(text);
}

}  // namespace

void OpeningScreen(Console& console) {
  console.ClearScreen();

  console.SetForeground(kWhite);
  console.SetBackground(kRed);
  for (int row = 5; row <= 13; ++row) {
    console.GoTo(kBackdropColumn, row);
    console.WriteLine(Blanks(60));
  }

  console.SetBackground(kBlue);
  console.GoTo(kPanelColumn, kTitleRow - 1);
  console.WriteLine(Blanks(kPanelWidth));
  console.GoTo(kPanelColumn, kTitleRow);
  console.WriteLine(FramedLine(kTitle));
  for (int i = 0; i < 3; ++i) {
    console.GoTo(kPanelColumn, kTitleRow + 1 + i);
    console.WriteLine(FramedLine(kCredits[i]));
  }
  console.GoTo(kPanelColumn, kPanelBottomRow);
  console.WriteLine(Blanks(kPanelWidth));

  // The panel's shadow.
  console.SetBackground(kBlack);
  console.GoTo(kPanelColumn + 1, kPanelBottomRow + 1);
  console.WriteLine(Blanks(kPanelWidth));
  for (int row = kTitleRow; row <= kPanelBottomRow; ++row) {
    console.GoTo(kPanelColumn + kPanelWidth, row);
    console.WriteLine(" ");
  }

  console.GoTo(kBackdropColumn, 14);
  console.WriteLine();
  for (int i = 0; i < 5; ++i) {
    console.GoTo(kBackdropColumn, 15 + i);
    console.WriteLine(Padded(kOpeningNotice[i].text, kOpeningNotice[i].width));
  }

  console.SetBackground(kBlack);
  PressReturnPause(console);
}

void InformationScreen(Console& console) {
  console.SetForeground(kWhite);
  console.SetBackground(kRed);
  for (int row = 5; row <= kInformationTopRow; ++row) {
    console.GoTo(kBackdropColumn, row);
    console.WriteLine(Blanks(kInformationWidth));
  }
  console.GoTo(kPanelColumn, 6);
  console.WriteLine(Centred(kTitle));
  for (int i = 0; i < 3; ++i) {
    console.GoTo(kPanelColumn, 7 + i);
    console.WriteLine(Centred(kCredits[i]));
  }

  console.SetForeground(kYellow);
  console.SetBackground(kBlue);
  for (int i = 0; i < 8; ++i) {
    console.GoTo(kBackdropColumn, kInformationTopRow + i);
    console.WriteLine(Padded(Blanks(4) + std::string(kInformationNotice[i]), kInformationWidth));
  }
  console.GoTo(kBackdropColumn, kInformationBottomRow);
  console.WriteLine(Blanks(kInformationWidth));

  // The red frame with its stippled shadow, painted over the panel's edges.
  console.SetForeground(kRed);
  console.GoTo(kFrameColumn, kInformationTopRow);
  console.WriteLine(std::string(1, kFullBlock));
  console.GoTo(kFrameColumn + 1, kInformationTopRow);
  console.WriteLine(std::string(2, kFullBlock));
  for (int row = kInformationTopRow + 1; row <= kInformationBottomRow; ++row) {
    console.SetForeground(kBlack);
    console.SetBackground(kRed);
    console.GoTo(kFrameColumn, row);
    console.WriteLine(std::string(1, kMediumShade));
    console.GoTo(kFrameColumn + 1, row);
    console.SetForeground(kRed);
    console.WriteLine(std::string(2, kFullBlock));
  }
  for (int row = kInformationTopRow; row < kInformationBottomRow; ++row) {
    console.GoTo(kBackdropColumn, row);
    console.WriteLine(Blanks(3));
  }
  // The shadow's stipple runs along the bottom row up to the frame.
  console.GoTo(kBackdropColumn, kInformationBottomRow);
  console.WriteLine(Blanks(4));
  console.SetForeground(kBlack);
  console.GoTo(kBackdropColumn + 4, kInformationBottomRow);
  console.WriteLine(std::string(kFrameColumn - (kBackdropColumn + 4) + 1, kMediumShade));
  console.GoTo(kBackdropColumn, kInformationBottomRow + 1);
  console.WriteLine(Blanks(kInformationWidth));
  console.SetBackground(kBlack);
}

void ShowInformation(Console& console) {
  console.ClearScreen();
  InformationScreen(console);
  PressReturnPause(console);
}

}  // namespace fil
