#pragma once

// Whole screens compared at once, the expected one written in the test as a
// picture: its characters as text, and its colours as one letter per cell.
//
//   EXPECT_TRUE(ShowsScreen(screen, R"(
//   Tube Number :6L6
//   Substitute : 5881
//   )", R"(
//   wwwwwwwwwwwwwwwww
//   wwwwwwwwwwwwwyyyy
//   )", {{'w', MakeAttribute(kWhite, kBlack)}, {'y', MakeAttribute(kYellow, kBlack)}}));
//
// Characters show as the PC shows them (code page 437 in UTF-8); rows left
// out and blanks left off a row's end are blanks. A colour row shorter than
// the screen repeats its last letter to the end; a row left out, or empty,
// is all the legend's first letter. A cell whose attribute the legend lacks
// reads '?'.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/base/cp437.h"
#include "platform/console/screen.h"

namespace fil::testing {

using ColourLegend = std::vector<std::pair<char, TextAttribute>>;

// The rows of a picture, without the line end that opens a raw literal.
inline std::vector<std::string> PictureRows(std::string_view picture) {
  if (picture.starts_with('\n')) picture.remove_prefix(1);
  std::vector<std::string> rows;
  while (!picture.empty()) {
    const std::size_t end = std::min(picture.find('\n'), picture.size());
    rows.emplace_back(picture.substr(0, end));
    picture.remove_prefix(std::min(end + 1, picture.size()));
  }
  rows.resize(kRows);
  return rows;
}

// One row's characters as UTF-8, trailing blanks cut.
inline std::string ScreenRowText(const Screen& screen, int row) {
  int last = kColumns;
  while (last > 0 && screen.At(last, row).ch == ' ') --last;
  std::string text;
  for (int column = 1; column <= last; ++column) {
    AppendUtf8(Cp437ToUnicode(screen.At(column, row).ch), text);
  }
  return text;
}

// One row's colours, a letter per cell; the run at its end is cut to one letter.
inline std::string ScreenRowColours(const Screen& screen, int row, const ColourLegend& legend) {
  std::string letters;
  for (int column = 1; column <= kColumns; ++column) {
    char letter = '?';
    for (const auto& [key, attr] : legend) {
      if (attr == screen.At(column, row).attr) {
        letter = key;
        break;
      }
    }
    letters += letter;
  }
  const std::size_t run = letters.find_last_not_of(letters.back());
  letters.resize(run == std::string::npos ? 1 : run + 2);
  return letters;
}

// An expected colour row as the screen renders it.
inline std::string CanonicalColours(std::string row, const ColourLegend& legend) {
  if (row.empty()) row = std::string(1, legend.front().first);
  row.resize(kColumns, row.back());
  const std::size_t run = row.find_last_not_of(row.back());
  row.resize(run == std::string::npos ? 1 : run + 2);
  return row;
}

// Succeeds when the screen shows exactly the picture; otherwise names every
// row that differs, as expected and as shown.
inline ::testing::AssertionResult ShowsScreen(const Screen& screen, std::string_view text,
                                              std::string_view colours,
                                              const ColourLegend& legend) {
  const std::vector<std::string> text_rows = PictureRows(text);
  const std::vector<std::string> colour_rows = PictureRows(colours);
  std::string differences;
  for (int row = 1; row <= kRows; ++row) {
    const std::string& want_text = text_rows[static_cast<std::size_t>(row - 1)];
    const std::string got_text = ScreenRowText(screen, row);
    const std::string want_colours =
        CanonicalColours(colour_rows[static_cast<std::size_t>(row - 1)], legend);
    const std::string got_colours = ScreenRowColours(screen, row, legend);
    const std::string number = (row < 10 ? " " : "") + std::to_string(row);
    if (want_text.substr(0, want_text.find_last_not_of(' ') + 1) != got_text) {
      differences += number + " text    expected |" + want_text + "|\n" + number +
                     " text    shown    |" + got_text + "|\n";
    }
    if (want_colours != got_colours) {
      differences += number + " colours expected |" + want_colours + "|\n" + number +
                     " colours shown    |" + got_colours + "|\n";
    }
  }
  if (differences.empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "the screen differs (a colour row's last letter runs on "
                                          "to column 80):\n"
                                       << differences;
}

}  // namespace fil::testing
