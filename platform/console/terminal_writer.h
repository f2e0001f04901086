#pragma once

#include <algorithm>
#include <array>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console/screen.h"

namespace fil {

// The sequences of one terminal, ready to send: read from terminfo by the
// terminal back end, or the ECMA-48 ones where terminfo has nothing.
struct TerminalCapabilities {
  int colors = 8;                    // fewer than 16: bright foregrounds become bold
  bool wraps_at_last_column = true;  // writing the last column may wrap
  bool defers_wrap = true;           // ...but only when the next character comes
  std::string clear;                 // clears the screen and homes the cursor
  std::string sgr0;                  // all attributes off
  std::string bold;
  std::string blink;
  std::string show_cursor;
  std::string hide_cursor;
  std::array<std::string, 16> foreground;  // by ANSI colour number
  std::array<std::string, 8> background;
  // Moves the cursor to a terminal position counted from 0.
  std::function<std::string(int row, int column)> move_cursor;
};

// What nearly every terminal emulator understands, for a terminal that terminfo
// does not know.
TerminalCapabilities Ecma48Capabilities(int colors = 8);

// Mirrors the cell screen onto a terminal: remembers the frame it last sent
// and emits only the cells that changed, with as few attribute changes and
// cursor moves as it can. Pure: it produces bytes and does no I/O.
class TerminalWriter {
 public:
  // The text shown on the last row of a terminal smaller than the screen.
  static constexpr std::string_view kTooSmallNotice = " Filamentarium needs 80x25 ";

  explicit TerminalWriter(TerminalCapabilities caps, int columns = kColumns, int rows = kRows);

  // The terminal's size. Any resize repaints everything. A terminal smaller
  // than 80x25 shows the left part that fits, as many rows as it has: the top
  // ones, or lower ones where the cursor stands below them, so that the row
  // being typed on is always in view. A notice says what is missing: below
  // the screen where there is room, otherwise on the terminal's last row (its
  // first when the cursor stands on the last) until DismissNotice.
  void Resize(int columns, int rows);
  // Takes a notice that covers part of the screen away, until the size next
  // changes; called when the user presses a key.
  void DismissNotice() noexcept;
  // Appends to `out` the bytes that bring the terminal to `screen`.
  void Render(const Screen& screen, std::string& out);

 private:
  struct Spot {
    int row = -1;  // -1: unknown
    int column = -1;
  };

  bool TooSmall() const noexcept { return columns_ < kColumns || rows_ < kRows; }
  int VisibleRows() const noexcept { return std::min(rows_, kRows); }
  // The frame row of the notice, or -1 for none.
  int NoticeRow(int cursor_row) const noexcept;
  void ComposeFrame(const Screen& screen);
  void MoveTo(int row, int column, std::string& out);
  void SetAttribute(TextAttribute attr, std::string& out);
  void ShowCursor(const Screen& screen, std::string& out);

  TerminalCapabilities caps_;
  int columns_;
  int rows_;
  // The part of the terminal that the writer owns, row by row.
  int frame_columns_ = 0;
  int frame_rows_ = 0;
  std::vector<Cell> wanted_;
  std::vector<Cell> sent_;
  bool frame_valid_ = false;
  int top_ = 0;  // the screen row (from 0) on the terminal's first row
  bool notice_dismissed_ = false;
  int attribute_ = -1;  // as last sent; -1: unknown
  Spot cursor_;
  bool cursor_hidden_ = false;
};

}  // namespace fil
