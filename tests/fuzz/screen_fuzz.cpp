// Any sequence of screen operations with any bytes and numbers. A plain model
// of the writing rules runs beside the screen; after every operation both
// must hold the same cells, cursor, attribute and bells, and the cursor must
// be inside the 80x25 grid.

#include <fuzzer/FuzzedDataProvider.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/console/screen.h"

namespace fil {
namespace {

void Require(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "screen: %s\n", what);
  std::abort();
}

// The colour rules as numbers: c mod 16 (or 8) in the mathematical sense.
int Modulo(int c, int m) { return (c % m + m) % m; }

struct ScreenModel {
  std::array<std::array<Cell, kColumns>, kRows> rows;
  int column = 1;
  int row = 1;
  TextAttribute attr;
  std::uint64_t bells = 0;

  explicit ScreenModel(TextAttribute initial) : attr(initial) { Fill(' '); }

  void Fill(std::uint8_t ch) {
    for (auto& cells : rows) cells.fill(Cell{ch, attr});
  }
  void LineFeed() {
    if (row < kRows) {
      ++row;
      return;
    }
    for (int r = 0; r + 1 < kRows; ++r) rows[r] = rows[r + 1];
    rows[kRows - 1].fill(Cell{' ', attr});
  }
  void Put(std::uint8_t ch) {
    if (ch == '\r') {
      column = 1;
    } else if (ch == '\n') {
      LineFeed();
    } else if (ch == 8) {
      if (column > 1) --column;
    } else if (ch == 7) {
      ++bells;
    } else {
      rows[row - 1][column - 1] = Cell{ch, attr};
      if (++column > kColumns) {
        column = 1;
        LineFeed();
      }
    }
  }
  void Write(const std::string& text) {
    for (const char ch : text) Put(static_cast<std::uint8_t>(ch));
  }
  void GoTo(int c, int r) {
    if (c >= 1 && c <= kColumns && r >= 1 && r <= kRows) {
      column = c;
      row = r;
    }
  }
  void Clear() {
    Fill(' ');
    column = row = 1;
  }
  void SetForeground(int c) {
    attr = static_cast<TextAttribute>(Modulo(c, 16) | (attr & 0x70) | (c >= 16 ? 0x80 : 0));
  }
  void SetBackground(int c) {
    attr = static_cast<TextAttribute>((attr & 0x8F) | Modulo(c, 8) << 4);
  }
};

void Compare(const Screen& screen, const ScreenModel& model) {
  const Position cursor = screen.Cursor();
  Require(cursor.column >= 1 && cursor.column <= kColumns && cursor.row >= 1 && cursor.row <= kRows,
          "cursor outside the screen");
  Require(cursor == (Position{model.column, model.row}), "cursor differs from the model");
  Require(screen.Attribute() == model.attr, "attribute differs from the model");
  Require(screen.Bells() == model.bells, "bells differ from the model");
  for (int row = 1; row <= kRows; ++row) {
    for (int column = 1; column <= kColumns; ++column) {
      Require(screen.At(column, row) == model.rows[row - 1][column - 1],
              "cell differs from the model");
    }
  }
}

enum class Operation {
  kGoTo,
  kSetForeground,
  kSetBackground,
  kPut,
  kWriteText,
  kWriteNumber,
  kWriteLine,
  kWriteLineNumber,
  kWriteEmptyLine,
  kClearScreen,
  kMaxValue = kClearScreen,
};

}  // namespace
}  // namespace fil

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace fil;
  FuzzedDataProvider input(data, size);
  const auto initial = input.ConsumeIntegral<TextAttribute>();
  Screen screen(initial);
  ScreenModel model(initial);
  Compare(screen, model);
  while (input.remaining_bytes() > 0) {
    switch (input.ConsumeEnum<Operation>()) {
      case Operation::kGoTo: {
        const int column = input.ConsumeIntegral<std::int8_t>();
        const int row = input.ConsumeIntegral<std::int8_t>();
        screen.GoTo(column, row);
        model.GoTo(column, row);
        break;
      }
      case Operation::kSetForeground: {
        const int color = input.ConsumeIntegral<std::int16_t>();
        screen.SetForeground(color);
        model.SetForeground(color);
        Require(ForegroundOf(screen.Attribute()) == Modulo(color, 16) &&
                    BlinksIn(screen.Attribute()) == (color >= 16),
                "foreground rule broken");
        break;
      }
      case Operation::kSetBackground: {
        const int color = input.ConsumeIntegral<std::int16_t>();
        screen.SetBackground(color);
        model.SetBackground(color);
        Require(BackgroundOf(screen.Attribute()) == Modulo(color, 8), "background rule broken");
        break;
      }
      case Operation::kPut: {
        const auto byte = input.ConsumeIntegral<std::uint8_t>();
        screen.Put(byte);
        model.Put(byte);
        break;
      }
      case Operation::kWriteText: {
        const std::string text = input.ConsumeRandomLengthString(300);
        screen.WriteText(text);
        model.Write(text);
        break;
      }
      case Operation::kWriteNumber: {
        const auto number = input.ConsumeIntegral<long long>();
        screen.WriteText(number);
        model.Write(std::to_string(number));
        break;
      }
      case Operation::kWriteLine: {
        const std::string text = input.ConsumeRandomLengthString(300);
        screen.WriteLine(text);
        model.Write(text + "\r\n");
        break;
      }
      case Operation::kWriteLineNumber: {
        const auto number = input.ConsumeIntegral<long long>();
        screen.WriteLine(number);
        model.Write(std::to_string(number) + "\r\n");
        break;
      }
      case Operation::kWriteEmptyLine:
        screen.WriteLine();
        model.Write("\r\n");
        break;
      case Operation::kClearScreen:
        screen.ClearScreen();
        model.Clear();
        break;
    }
    Compare(screen, model);
  }
  return 0;
}
