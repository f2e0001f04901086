#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "platform/console/screen.h"

namespace fil::testing {

// The characters of `length` cells from (column,row).
inline std::string TextAt(const Screen& screen, int column, int row, std::size_t length) {
  std::string text;
  for (std::size_t i = 0; i < length; ++i) {
    text += static_cast<char>(screen.At(column + static_cast<int>(i), row).ch);
  }
  return text;
}

// Succeeds when `text` stands at (column,row) with every cell in `attr`.
inline ::testing::AssertionResult ShowsAt(const Screen& screen, int column, int row,
                                          std::string_view text, TextAttribute attr) {
  const std::string actual = TextAt(screen, column, row, text.size());
  if (actual != text) {
    return ::testing::AssertionFailure() << "row " << row << " column " << column << ": \""
                                         << actual << "\" instead of \"" << text << "\"";
  }
  for (std::size_t i = 0; i < text.size(); ++i) {
    const int col = column + static_cast<int>(i);
    const TextAttribute got = screen.At(col, row).attr;
    if (got != attr) {
      return ::testing::AssertionFailure() << "(" << col << "," << row << ") has attribute "
                                           << int{got} << " instead of " << int{attr};
    }
  }
  return ::testing::AssertionSuccess();
}

// Succeeds when the row holds only blanks from `column` on.
inline ::testing::AssertionResult BlankFrom(const Screen& screen, int column, int row) {
  for (int col = column; col <= kColumns; ++col) {
    if (screen.At(col, row).ch != ' ') {
      return ::testing::AssertionFailure() << "(" << col << "," << row << ") is not blank";
    }
  }
  return ::testing::AssertionSuccess();
}

}  // namespace fil::testing
