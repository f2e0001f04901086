#pragma once

// What the real terminal should show, and checks of what it does show.
//
// The expected pictures are drawn headless by the program's own screen code
// with the keys the end-to-end test types, so a comparison of all 2000 cells
// catches every fault between the cell screen and the real terminal: glyph
// mapping, colours, blink, cursor placement, partial repaints. The tests add
// literal checks of their own so they do not only compare the program with
// itself.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <string_view>

#include "app/menu.h"
#include "app/screens.h"
#include "platform/base/cp437.h"
#include "platform/console/console.h"
#include "platform/printer/printer.h"
#include "tests/e2e/conversation.h"
#include "tests/e2e/harness.h"
#include "tests/support/scripted_terminal.h"

namespace fil::e2e {

// The pictures of a run that types Enter at the opening pause, then an empty
// selection twice, then "i" and Enter at the information screen's pause.
struct ExpectedPictures {
  fil::Screen opening;
  // The menu drawn after a pause: cleared in the pause's blinking red on black.
  fil::Screen menu;
  // The menu drawn after a selection that ran nothing: cleared in white on black.
  fil::Screen menu_again;
  fil::Screen information;
};

inline ExpectedPictures DrawExpectedPictures() {
  fil::testing::ScriptedTerminal keyboard;
  Console console(keyboard);  // in the colours the program starts with
  PrinterChannel printer("/dev/null");
  Devices devices{console, printer};
  ExpectedPictures pictures;

  keyboard.Type("\r");
  console.ClearScreen();
  OpeningScreen(console);
  pictures.opening = console.screen();

  const auto pass = [&](std::string_view keys, fil::Screen& picture) {
    MenuScreen(console);
    CapsLockOn(console);
    keyboard.Type(keys);
    MenuSelection(devices);
    CapsLockOff(console);
    picture = console.screen();
  };
  pass("\r", pictures.menu);
  pass("\r", pictures.menu_again);
  pass("i\r\r", pictures.information);
  return pictures;
}

// How a cell of the program's screen looks in a 256-colour terminal.
inline Cell Shown(const fil::Cell& cell) {
  Cell shown;
  shown.ch = Cp437ToUnicode(cell.ch);
  shown.fg = ForegroundOf(cell.attr);
  shown.bg = BackgroundOf(cell.attr);
  shown.blink = BlinksIn(cell.attr);
  return shown;
}

inline std::string Describe(const Cell& cell) {
  std::ostringstream out;
  out << "U+" << std::hex << static_cast<unsigned>(cell.ch) << std::dec << " fg " << cell.fg
      << " bg " << cell.bg << (cell.blink ? " blink" : "") << (cell.bold ? " bold" : "")
      << (cell.reverse ? " reverse" : "") << (cell.underline ? " underline" : "");
  return out.str();
}

// The cells of the top left `columns` x `rows` that differ, at most a few of
// them; empty when every cell agrees.
inline std::string Differences(const fil::Screen& expected, const Screen& actual,
                               int columns = kColumns, int rows = kRows) {
  if (actual.Width() < columns || actual.Height() < rows) return "the terminal is too small";
  std::ostringstream out;
  int count = 0;
  for (int row = 1; row <= rows; ++row) {
    for (int column = 1; column <= columns; ++column) {
      const Cell want = Shown(expected.At(column, row));
      const Cell& got = actual.At(column, row);
      if (got == want) continue;
      if (++count <= 8) {
        out << "(" << column << "," << row << "): expected " << Describe(want) << ", shown "
            << Describe(got) << "\n";
      }
    }
  }
  if (count > 8) out << "... " << count << " cells differ\n";
  return out.str();
}

// Waits until the top left part of the terminal shows `expected` with the
// cursor at `cursor`, then checks it once more so a mismatch is spelt out.
inline Screen WaitForPicture(Terminal& term, const fil::Screen& expected, Position cursor,
                             std::string_view what, int columns = kColumns, int rows = kRows) {
  Screen screen = term.WaitFor(
      [&](const Screen& shown) {
        return shown.cursor == cursor && Differences(expected, shown, columns, rows).empty();
      },
      what);
  const std::string differences = Differences(expected, screen, columns, rows);
  EXPECT_TRUE(differences.empty()) << what << " differs:\n" << differences;
  EXPECT_EQ(screen.cursor, cursor) << what;
  return screen;
}

// `text` at (column,row), every cell of it in the given colours.
inline ::testing::AssertionResult ShowsText(const Screen& screen, Position at,
                                            std::string_view text, int fg, int bg,
                                            bool blink = false) {
  int cells = 0;  // one per UTF-8 lead byte
  for (char byte : text) cells += (static_cast<unsigned char>(byte) & 0xC0) != 0x80;
  const std::string shown = screen.Text(at.column, at.row, cells);
  if (shown != text) {
    return ::testing::AssertionFailure() << "(" << at.column << "," << at.row << ") shows \""
                                         << shown << "\" instead of \"" << text << "\"";
  }
  for (int i = 0; i < cells; ++i) {
    const Cell& cell = screen.At(at.column + i, at.row);
    if (cell.fg != fg || cell.bg != bg || cell.blink != blink || cell.bold) {
      return ::testing::AssertionFailure()
             << "(" << at.column + i << "," << at.row << ") is " << Describe(cell)
             << " instead of fg " << fg << " bg " << bg << (blink ? " blink" : "");
    }
  }
  return ::testing::AssertionSuccess();
}

}  // namespace fil::e2e
