// Any key sequence, cut into lines by Enter. Each line is typed on a fresh
// screen from a fixed start position; after every key:
// - the line holds at most 126 characters, and only characters typed so far;
// - the line is what a plain model of the editing keys says, recall taking
//   from this line's own writing or else from the previous line, never
//   further;
// - the screen shows exactly what echoing the line's changes by the writing
//   rules shows: while no character was removed at the right edge, the cells
//   from the start position hold the line followed by blanks.
//
// Input: the first byte picks the start column; every further byte is a key,
// but a zero byte escapes the next one: zero again for the key 0, anything
// else for a key without a character code.

#include <algorithm>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/console/key.h"
#include "platform/console/line_editor.h"
#include "platform/console/screen.h"

namespace fil {
namespace {

constexpr std::size_t kMaxLine = 126;

void Require(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "line editor: %s\n", what);
  std::abort();
}

// The editing keys as the console describes them.
struct EditModel {
  std::string line;
  std::string previous;  // the line last ended by Enter
  std::string written;   // what this line put at each position it reached

  void Begin() {
    line.clear();
    written.clear();
  }
  void Append(char ch) {
    if (line.size() == written.size()) {
      written.push_back(ch);
    } else {
      written[line.size()] = ch;
    }
    line.push_back(ch);
  }
  // Recall reaches to the end of the previous line or as far as this line
  // went, whichever is later; this line's writing wins where both are.
  bool CanRecall() const { return line.size() < std::max(previous.size(), written.size()); }
  char Recalled() const {
    const std::size_t at = line.size();
    return at < written.size() ? written[at] : previous[at];
  }
  // True when the key ends the line.
  bool Feed(KeyCode key) {
    switch (key) {
      case kKeyEnter:
        previous = line;
        return true;
      case kKeyBackspace:
      case kKeyCtrlS:
        if (!line.empty()) line.pop_back();
        return false;
      case kKeyEsc:
      case kKeyCtrlA:
        line.clear();
        return false;
      case kKeyCtrlD:
        if (CanRecall()) Append(Recalled());
        return false;
      case kKeyCtrlF:
        while (CanRecall()) Append(Recalled());
        return false;
      default:
        if (key >= 32 && key <= 255 && line.size() < kMaxLine) Append(static_cast<char>(key));
        return false;
    }
  }
};

// The writing rules for what an echo uses, on cells counted from (1,1). A
// line starts on row 1 and never reaches row 25, so nothing scrolls.
struct EchoModel {
  std::string cells = std::string(static_cast<std::size_t>(kColumns * kRows), ' ');
  int at = 0;

  void Put(char ch) {
    switch (ch) {
      case '\r':
        at -= at % kColumns;
        break;
      case '\n':
        at += kColumns;
        break;
      case '\b':
        if (at % kColumns != 0) --at;
        break;
      default:
        cells[static_cast<std::size_t>(at++)] = ch;
    }
  }
  Position Cursor() const { return {at % kColumns + 1, at / kColumns + 1}; }
};

// A line of at most 126 characters and its line end stay within the first
// rows; the rest of the screen is compared once the line has ended.
constexpr int kEchoRows = 4;

std::string ScreenCells(const Screen& screen, int rows) {
  std::string cells(static_cast<std::size_t>(rows * kColumns), ' ');
  std::size_t at = 0;
  for (int row = 1; row <= rows; ++row) {
    for (int column = 1; column <= kColumns; ++column) {
      cells[at++] = static_cast<char>(screen.At(column, row).ch);
    }
  }
  return cells;
}

// One line on its own fresh screen, checked key by key.
class LineRun {
 public:
  explicit LineRun(int start_column) : start_(start_column - 1) {
    screen_.GoTo(start_column, 1);
    echo_.at = start_;
  }

  // True when the key ended the line.
  bool Feed(LineEditor& editor, EditModel& model, KeyCode key, const std::bitset<256>& typed) {
    const std::string before = model.line;
    const bool ended = editor.Feed(key, screen_);
    Require(ended == model.Feed(key), "Enter and the end of the line disagree");
    const std::string line = editor.Line();
    Require(line.size() <= kMaxLine, "line longer than 126 characters");
    for (const char ch : line) {
      Require(typed[static_cast<std::uint8_t>(ch)], "line holds a character never typed");
    }
    Require(line == model.line, "line differs from the model");

    if (ended) {
      echo_.Put('\r');
      echo_.Put('\n');
    } else if (line.size() >= before.size()) {
      for (std::size_t i = before.size(); i < line.size(); ++i) echo_.Put(line[i]);
    } else {
      for (std::size_t i = line.size(); i < before.size(); ++i) {
        // The echoed backspace cannot climb back a row: the removed character
        // stays visible and the echo no longer lines up with the line.
        if (echo_.at % kColumns == 0) aligned_ = false;
        echo_.Put('\b');
        echo_.Put(' ');
        echo_.Put('\b');
      }
    }
    const std::string cells = ScreenCells(screen_, ended ? kRows : kEchoRows);
    Require(echo_.cells.compare(0, cells.size(), cells) == 0,
            "screen differs from the echo of the line");
    Require(screen_.Cursor() == echo_.Cursor(), "cursor differs from the echo of the line");
    if (aligned_ && !ended) {
      const auto start = static_cast<std::size_t>(start_);
      Require(cells.compare(start, line.size(), line) == 0, "screen does not show the line");
      Require(cells.find_first_not_of(' ', start + line.size()) == std::string::npos,
              "screen shows more than the line");
    }
    return ended;
  }

 private:
  int start_;
  Screen screen_;
  EchoModel echo_;
  bool aligned_ = true;  // no character was removed at the right edge yet
};

}  // namespace
}  // namespace fil

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace fil;
  if (size == 0) return 0;
  const int start_column = 1 + data[0] % kColumns;
  LineEditor editor;
  EditModel model;
  std::bitset<256> typed;
  std::size_t i = 1;
  while (i < size) {
    editor.Begin();
    model.Begin();
    LineRun run(start_column);
    bool ended = false;
    while (!ended && i < size) {
      KeyCode key = data[i++];
      if (key == 0 && i < size) key = data[i++] == 0 ? 0 : kNoCharacter;
      if (key >= 32) typed.set(static_cast<std::size_t>(key));
      ended = run.Feed(editor, model, key, typed);
    }
  }
  return 0;
}
