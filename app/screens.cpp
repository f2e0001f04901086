#include "app/screens.h"

#include <string>
#include <string_view>

#include "app/menu.h"

namespace fil {
namespace {

constexpr std::string_view kTitle = "Filamentarium  Version III";
constexpr std::string_view kCredits[] = {
    "Written by the Filamentarium team",
    "Copyright (c) 2026 the authors",
    "Released under the MIT Licence",
};

struct NoticeLine {
  std::string_view text;
  std::size_t width;  // the line is padded with blanks to this width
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
constexpr std::size_t kInformationWidth = 61;

constexpr char kLightShade = static_cast<char>(176);
constexpr char kMediumShade = static_cast<char>(177);
constexpr char kDarkShade = static_cast<char>(178);
constexpr char kFullBlock = static_cast<char>(219);

std::string Blanks(std::size_t count) { return std::string(count, ' '); }

std::string Padded(std::string_view text, std::size_t width) {
  std::string line(text);
  line.resize(width, ' ');
  return line;
}

// A 50-character line of the opening panel: the text centred in a 34-character
// field between shade glyphs; an odd blank left over goes to the right.
std::string FramedLine(std::string_view text) {
  constexpr std::size_t kField = 34;
  const std::size_t spare = kField - text.size();
  std::string line = Blanks(5);
  line += {kLightShade, kMediumShade, kDarkShade};
  line += Blanks(spare / 2);
  line += text;
  line += Blanks(spare - spare / 2);
  line += {kDarkShade, kMediumShade, kLightShade};
  line += Blanks(5);
  return line;
}

// Written from column 15 so that the text's first character falls at
// column 40 - (n - 1) / 2.
std::string CentredOnColumn40(std::string_view text) {
  const int first = 40 - (static_cast<int>(text.size()) - 1) / 2;
  return Blanks(static_cast<std::size_t>(first - 15)) + std::string(text);
}

}  // namespace

void OpeningScreen(Console& console) {
  console.ClearScreen();

  console.SetForeground(kWhite);
  console.SetBackground(kRed);
  for (int row = 5; row <= 13; ++row) {
    console.GoTo(10, row);
    console.WriteLine(Blanks(60));
  }

  console.SetBackground(kBlue);
  console.GoTo(15, 6);
  console.WriteLine(Blanks(50));
  console.GoTo(15, 7);
  console.WriteLine(FramedLine(kTitle));
  for (int i = 0; i < 3; ++i) {
    console.GoTo(15, 8 + i);
    console.WriteLine(FramedLine(kCredits[i]));
  }
  console.GoTo(15, 11);
  console.WriteLine(Blanks(50));

  // The panel's shadow.
  console.SetBackground(kBlack);
  console.GoTo(16, 12);
  console.WriteLine(Blanks(50));
  for (int row = 7; row <= 11; ++row) {
    console.GoTo(65, row);
    console.WriteLine(" ");
  }

  console.GoTo(10, 14);
  console.WriteLine();
  for (int i = 0; i < 5; ++i) {
    console.GoTo(10, 15 + i);
    console.WriteLine(Padded(kOpeningNotice[i].text, kOpeningNotice[i].width));
  }

  console.SetBackground(kBlack);
  PressReturnPause(console);
}

void InformationScreen(Console& console) {
  console.SetForeground(kWhite);
  console.SetBackground(kRed);
  for (int row = 5; row <= 12; ++row) {
    console.GoTo(10, row);
    console.WriteLine(Blanks(61));
  }
  console.GoTo(15, 6);
  console.WriteLine(CentredOnColumn40(kTitle));
  for (int i = 0; i < 3; ++i) {
    console.GoTo(15, 7 + i);
    console.WriteLine(CentredOnColumn40(kCredits[i]));
  }

  console.SetForeground(kYellow);
  console.SetBackground(kBlue);
  for (int i = 0; i < 8; ++i) {
    console.GoTo(10, 12 + i);
    console.WriteLine(Padded(Blanks(4) + std::string(kInformationNotice[i]), kInformationWidth));
  }
  console.GoTo(10, 20);
  console.WriteLine(Blanks(61));

  // The red frame with its stippled shadow, painted over the panel's edges.
  console.SetForeground(kRed);
  console.GoTo(68, 12);
  console.WriteLine(std::string(1, kFullBlock));
  console.GoTo(69, 12);
  console.WriteLine(std::string(2, kFullBlock));
  for (int row = 13; row <= 20; ++row) {
    console.SetForeground(kBlack);
    console.SetBackground(kRed);
    console.GoTo(68, row);
    console.WriteLine(std::string(1, kMediumShade));
    console.GoTo(69, row);
    console.SetForeground(kRed);
    console.WriteLine(std::string(2, kFullBlock));
  }
  for (int row = 12; row <= 19; ++row) {
    console.GoTo(10, row);
    console.WriteLine(Blanks(3));
  }
  console.GoTo(10, 20);
  console.WriteLine(Blanks(4));
  console.SetForeground(kBlack);
  console.GoTo(14, 20);
  console.WriteLine(std::string(55, kMediumShade));
  console.GoTo(10, 21);
  console.WriteLine(Blanks(61));
  console.SetBackground(kBlack);
}

void ShowInformation(Console& console) {
  console.ClearScreen();
  InformationScreen(console);
  PressReturnPause(console);
}

}  // namespace fil
