#include "platform/console/line_editor.h"

#include <algorithm>

#include "platform/base/text_bytes.h"

namespace fil {

void LineEditor::Begin() noexcept {
  length_ = 0;
  reached_ = 0;
}

bool LineEditor::Feed(KeyCode key, Screen& screen) noexcept {
  // Recall never runs past what the buffer holds for this line: the previous
  // line, or this line's own typing where it went further.
  const std::size_t recall_end = std::max(previous_length_, reached_);
  switch (key) {
    case kKeyEnter:
      previous_length_ = length_;
      screen.WriteText(kLineEnd);
      return true;
    case kKeyBackspace:
    case kKeyCtrlS:
      if (length_ > 0) RemoveLast(screen);
      return false;
    case kKeyEsc:
    case kKeyCtrlA:
      while (length_ > 0) RemoveLast(screen);
      return false;
    case kKeyCtrlD:
      if (length_ < recall_end) Append(buffer_[length_], screen);
      return false;
    case kKeyCtrlF:
      while (length_ < recall_end) Append(buffer_[length_], screen);
      return false;
    default:
      break;
  }
  if (key >= ' ' && key <= 255 && length_ < kCapacity) {
    Append(static_cast<std::uint8_t>(key), screen);
  }
  return false;
}

std::string LineEditor::Line() const {
  return std::string(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(length_));
}

void LineEditor::Append(std::uint8_t ch, Screen& screen) noexcept {
  buffer_[length_++] = ch;
  reached_ = std::max(reached_, length_);
  screen.Put(ch);
}

void LineEditor::RemoveLast(Screen& screen) noexcept {
  --length_;
  screen.Put(kBackspace);
  screen.Put(' ');
  screen.Put(kBackspace);
}

}  // namespace fil
