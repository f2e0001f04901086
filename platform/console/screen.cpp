#include "platform/console/screen.h"

#include <algorithm>
#include <charconv>

#include "platform/base/text_bytes.h"

namespace fil {

Screen::Screen(TextAttribute initial) noexcept : attr_(initial) { cells_.fill(Cell{' ', initial}); }

void Screen::ClearScreen() noexcept {
  cells_.fill(Cell{' ', attr_});
  cursor_ = {};
}

void Screen::GoTo(int column, int row) noexcept {
  if (column < 1 || column > kColumns || row < 1 || row > kRows) return;
  cursor_ = {column, row};
}

void Screen::SetForeground(int color) noexcept {
  attr_ = MakeAttribute(color & 0x0F, BackgroundOf(attr_), color >= 16);
}

void Screen::SetBackground(int color) noexcept {
  attr_ = MakeAttribute(ForegroundOf(attr_), color & 0x07, BlinksIn(attr_));
}

void Screen::Put(std::uint8_t byte) noexcept {
  switch (byte) {
    case kCarriageReturn:
      cursor_.column = 1;
      return;
    case kLineFeed:
      NewLine();
      return;
    case kBackspace:
      cursor_.column = std::max(1, cursor_.column - 1);
      return;
    case kBell:
      ++bells_;
      return;
    default:
      break;
  }
  cells_[static_cast<std::size_t>((cursor_.row - 1) * kColumns + (cursor_.column - 1))] =
      Cell{byte, attr_};
  if (++cursor_.column > kColumns) {
    cursor_.column = 1;
    NewLine();
  }
}

void Screen::NewLine() noexcept {
  if (cursor_.row < kRows) {
    ++cursor_.row;
    return;
  }
  std::copy(cells_.begin() + kColumns, cells_.end(), cells_.begin());
  std::fill(cells_.end() - kColumns, cells_.end(), Cell{' ', attr_});
}

void Screen::WriteText(std::string_view text) noexcept {
  for (char ch : text) Put(static_cast<std::uint8_t>(ch));
}

void Screen::WriteText(long long number) noexcept {
  char digits[24];
  const auto result = std::to_chars(std::begin(digits), std::end(digits), number);
  WriteText(std::string_view(digits, static_cast<std::size_t>(result.ptr - digits)));
}

void Screen::WriteLine(std::string_view text) noexcept {
  WriteText(text);
  WriteText(kLineEnd);
}

void Screen::WriteLine(long long number) noexcept {
  WriteText(number);
  WriteText(kLineEnd);
}

std::string Screen::RowText(int row) const {
  std::string text;
  text.reserve(kColumns);
  for (int column = 1; column <= kColumns; ++column) {
    text.push_back(static_cast<char>(At(column, row).ch));
  }
  return text;
}

}  // namespace fil
