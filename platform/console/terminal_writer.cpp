#include "platform/console/terminal_writer.h"

#include <algorithm>
#include <utility>

#include "platform/base/cp437.h"

namespace fil {
namespace {

// What the notice is drawn in: it must stand out from any screen beneath.
constexpr TextAttribute kNoticeAttribute = MakeAttribute(kWhite, kRed);

// PC colours count blue as bit 0 and red as bit 2; ANSI colours the other way.
constexpr int AnsiColor(int pc_color) noexcept {
  return ((pc_color & 1) << 2) | (pc_color & 2) | ((pc_color & 4) >> 2) | (pc_color & 8);
}

void AppendShown(char32_t ch, std::string& out) {
  // Control characters would act on the terminal instead of showing.
  if (ch < 0x20 || (ch >= 0x7F && ch < 0xA0) || ch > 0x10FFFF) ch = U' ';
  AppendUtf8(ch, out);
}

}  // namespace

TerminalCapabilities Ecma48Capabilities(int colors) {
  TerminalCapabilities caps;
  caps.colors = colors;
  caps.clear = "\x1b[H\x1b[2J";
  caps.sgr0 = "\x1b[0m";
  caps.bold = "\x1b[1m";
  caps.blink = "\x1b[5m";
  caps.show_cursor = "\x1b[?25h";
  caps.hide_cursor = "\x1b[?25l";
  for (int i = 0; i < 8; ++i) {
    caps.foreground[static_cast<std::size_t>(i)] = "\x1b[3" + std::to_string(i) + "m";
    caps.foreground[static_cast<std::size_t>(i + 8)] = "\x1b[9" + std::to_string(i) + "m";
    caps.background[static_cast<std::size_t>(i)] = "\x1b[4" + std::to_string(i) + "m";
  }
  caps.move_cursor = [](int row, int column) {
    return "\x1b[" + std::to_string(row + 1) + ";" + std::to_string(column + 1) + "H";
  };
  return caps;
}

TerminalWriter::TerminalWriter(TerminalCapabilities caps, int columns, int rows)
    : caps_(std::move(caps)), columns_(1), rows_(1) {
  Resize(columns, rows);
}

void TerminalWriter::Resize(int columns, int rows) {
  columns = std::max(columns, 1);
  rows = std::max(rows, 1);
  if (columns != columns_ || rows != rows_) notice_dismissed_ = false;
  columns_ = columns;
  rows_ = rows;
  frame_columns_ = std::min(columns_, kColumns);
  // A terminal too narrow but tall enough gets the notice below the screen.
  frame_rows_ = std::min(rows_, TooSmall() ? kRows + 1 : kRows);
  const auto size = static_cast<std::size_t>(frame_columns_ * frame_rows_);
  wanted_.assign(size, Cell{});
  sent_.assign(size, Cell{});
  frame_valid_ = false;
}

void TerminalWriter::DismissNotice() noexcept { notice_dismissed_ = true; }

int TerminalWriter::NoticeRow(int cursor_row) const noexcept {
  if (!TooSmall()) return -1;
  if (rows_ > kRows) return kRows;  // below the screen, covering nothing
  if (notice_dismissed_ || rows_ == 1) return -1;
  return cursor_row == rows_ - 1 ? 0 : rows_ - 1;
}

void TerminalWriter::ComposeFrame(const Screen& screen) {
  // The cursor's row decides which rows show, so that what is typed is seen.
  const int cursor_row = screen.Cursor().row - 1;
  top_ = std::clamp(cursor_row - VisibleRows() + 1, 0, kRows - VisibleRows());
  for (int row = 0; row < frame_rows_; ++row) {
    for (int column = 0; column < frame_columns_; ++column) {
      wanted_[static_cast<std::size_t>(row * frame_columns_ + column)] =
          row < VisibleRows() ? screen.At(column + 1, top_ + row + 1) : Cell{};
    }
  }
  const int row = NoticeRow(cursor_row - top_);
  if (row < 0) return;
  const int length = std::min(static_cast<int>(kTooSmallNotice.size()), frame_columns_);
  for (int column = 0; column < length; ++column) {
    wanted_[static_cast<std::size_t>(row * frame_columns_ + column)] =
        Cell{static_cast<std::uint8_t>(kTooSmallNotice[static_cast<std::size_t>(column)]),
             kNoticeAttribute};
  }
}

void TerminalWriter::MoveTo(int row, int column, std::string& out) {
  if (cursor_.row == row && cursor_.column == column) return;
  out += caps_.move_cursor(row, column);
  cursor_ = {row, column};
}

void TerminalWriter::SetAttribute(TextAttribute attr, std::string& out) {
  if (attribute_ == attr) return;
  attribute_ = attr;
  // Starting from no attributes at all is longer by a few bytes but never
  // leaves a bold or blink behind on a terminal that cannot switch it off alone.
  out += caps_.sgr0;
  const int foreground = AnsiColor(ForegroundOf(attr));
  const bool few_colors = caps_.colors < 16;
  if (few_colors && foreground >= 8) out += caps_.bold;
  if (BlinksIn(attr)) out += caps_.blink;
  if (caps_.colors >= 8) {
    out += caps_.foreground[static_cast<std::size_t>(few_colors ? foreground & 7 : foreground)];
    out += caps_.background[static_cast<std::size_t>(AnsiColor(BackgroundOf(attr)))];
  }
}

void TerminalWriter::Render(const Screen& screen, std::string& out) {
  ComposeFrame(screen);
  bool painted = false;
  if (!frame_valid_) {
    out += caps_.hide_cursor;
    cursor_hidden_ = !caps_.hide_cursor.empty();
    out += caps_.sgr0;
    out += caps_.clear;
    attribute_ = -1;
    cursor_ = {0, 0};
    painted = true;
  }
  // Writing the bottom right cell scrolls a terminal that has automatic
  // margins (am) without the VT100's delayed wrap (xenl): ansi, the BSD and
  // Sun consoles wrap as soon as the last column is written, and on the last
  // row that scrolls the whole screen up. xterm, tmux and the Linux console
  // hold the cursor in the last column until the next character, so there
  // the cell is written like any other.
  const bool avoid_last_cell = caps_.wraps_at_last_column && !caps_.defers_wrap &&
                               frame_columns_ == columns_ && frame_rows_ == rows_;

  for (int row = 0; row < frame_rows_; ++row) {
    for (int column = 0; column < frame_columns_; ++column) {
      const auto index = static_cast<std::size_t>(row * frame_columns_ + column);
      const Cell& cell = wanted_[index];
      if (frame_valid_ && cell == sent_[index]) continue;
      sent_[index] = cell;
      if (avoid_last_cell && row == rows_ - 1 && column == columns_ - 1) continue;
      if (!painted) {
        out += caps_.hide_cursor;
        cursor_hidden_ = !caps_.hide_cursor.empty();
        painted = true;
      }
      MoveTo(row, column, out);
      SetAttribute(cell.attr, out);
      AppendShown(Cp437ToUnicode(cell.ch), out);
      // In the last column the cursor waits to wrap; where it is depends on
      // the terminal, so the next cell is placed explicitly.
      cursor_ = column + 1 < columns_ ? Spot{row, column + 1} : Spot{};
    }
  }
  frame_valid_ = true;
  ShowCursor(screen, out);
}

void TerminalWriter::ShowCursor(const Screen& screen, std::string& out) {
  const int row = screen.Cursor().row - 1 - top_;
  const int column = screen.Cursor().column - 1;
  const bool in_view = column < frame_columns_ && row >= 0 && row < VisibleRows();
  if (!in_view) {
    if (!cursor_hidden_ && !caps_.hide_cursor.empty()) {
      out += caps_.hide_cursor;
      cursor_hidden_ = true;
    }
    return;
  }
  MoveTo(row, column, out);
  if (cursor_hidden_) {
    out += caps_.show_cursor;
    cursor_hidden_ = false;
  }
}

}  // namespace fil
