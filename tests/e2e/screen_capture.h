#pragma once

// The terminal's screen as the end-to-end tests read it: tmux's capture of a
// pane turned into cells with PC colours.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fil::e2e {

// Colour values of a cell besides the PC colours 0 to 15.
inline constexpr int kDefaultColour = -1;   // no colour set: the terminal's own
inline constexpr int kUnmappedColour = -2;  // a 256-colour index above 15 or an RGB colour

struct Cell {
  char32_t ch = U' ';  // a wide character's right half holds U'\0'
  int fg = kDefaultColour;
  int bg = kDefaultColour;
  bool bold = false;
  bool blink = false;
  bool reverse = false;
  bool underline = false;

  bool operator==(const Cell&) const = default;
};

struct Position {
  int column = 1;
  int row = 1;

  bool operator==(const Position&) const = default;
};

// One capture of the terminal. Cells the program never wrote, or only erased,
// read as blanks in default colours: the terminal description promises no
// background-colour erase, so that is all a program may rely on there.
class Screen {
 public:
  Screen(int width, int height);

  int Width() const noexcept { return width_; }
  int Height() const noexcept { return height_; }
  const Cell& At(int column, int row) const;
  Cell& At(int column, int row);

  // The whole row, trailing blanks included, as UTF-8.
  std::string RowText(int row) const;
  // `length` cells from (column, row) as UTF-8.
  std::string Text(int column, int row, int length) const;
  std::optional<Position> Find(std::string_view utf8) const;
  bool Contains(std::string_view utf8) const { return Find(utf8).has_value(); }

  // Text, colours and attributes of every row, for failure messages.
  std::string Dump() const;

  Position cursor;
  // tmux hides the cursor of a pane whose program has ended.
  bool cursor_visible = true;

  bool operator==(const Screen&) const = default;

 private:
  int width_;
  int height_;
  std::vector<Cell> cells_;
};

// The characters of UTF-8 text; malformed bytes come out as U+FFFD one at a time.
std::u32string DecodeAll(std::string_view utf8);

// Turns `tmux capture-pane -p -e -N` output into cells: ANSI colours become PC
// colours (red and blue bits swapped; 90-97, 100-107 and 256-colour 8-15 are
// the bright eight).
Screen ParseCapture(std::string_view capture, int width, int height);

}  // namespace fil::e2e
