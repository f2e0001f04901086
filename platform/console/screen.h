#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/console/text_attribute.h"

namespace fil {

// What the PC's screen does with two more control codes: BS moves the cursor
// one column left, BEL rings the bell.
inline constexpr char kBackspace = '\b';
inline constexpr char kBell = '\a';

inline constexpr int kColumns = 80;
inline constexpr int kRows = 25;

struct Cell {
  std::uint8_t ch = ' ';
  TextAttribute attr = MakeAttribute(kLightGrey, kBlack);
  friend bool operator==(const Cell&, const Cell&) = default;
};

// (column, row), both counted from 1 at the top left.
struct Position {
  int column = 1;
  int row = 1;
  friend bool operator==(const Position&, const Position&) = default;
};

// The 80x25 text screen as the program sees it: cells of a code-page-437
// byte and an attribute, one cursor and the attribute in force. Pure: the
// terminal back end mirrors it, nothing here does I/O.
class Screen {
 public:
  explicit Screen(TextAttribute initial = MakeAttribute(kLightGrey, kBlack)) noexcept;

  void ClearScreen() noexcept;
  // Outside the screen the cursor stays where it is.
  void GoTo(int column, int row) noexcept;
  // Colour c mod 16; blink exactly when c is 16 or more.
  void SetForeground(int color) noexcept;
  // Colour c mod 8; foreground and blink stay.
  void SetBackground(int color) noexcept;

  // One byte by the writing rules: CR, LF, backspace, bell, wrap, scroll.
  void Put(std::uint8_t byte) noexcept;
  void WriteText(std::string_view text) noexcept;
  void WriteText(long long number) noexcept;
  void WriteLine(std::string_view text = {}) noexcept;
  void WriteLine(long long number) noexcept;

  const Cell& At(int column, int row) const noexcept {
    return cells_[static_cast<std::size_t>((row - 1) * kColumns + (column - 1))];
  }
  Position Cursor() const noexcept { return cursor_; }
  TextAttribute Attribute() const noexcept { return attr_; }
  // Bells rung so far; the back end beeps when it grows.
  std::uint64_t Bells() const noexcept { return bells_; }

  // The characters of one row (1-25), as bytes, for tests and diagnostics.
  std::string RowText(int row) const;

 private:
  void NewLine() noexcept;

  std::array<Cell, kColumns * kRows> cells_{};
  Position cursor_{};
  TextAttribute attr_;
  std::uint64_t bells_ = 0;
};

}  // namespace fil
