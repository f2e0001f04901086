#pragma once

#include <array>
#include <cstddef>
#include <string>

#include "platform/console/key.h"
#include "platform/console/screen.h"

namespace fil {

// The console's line input: keys are edited into one line and echoed onto
// the screen by its writing rules. The buffer outlives each line so that
// Ctrl-D and Ctrl-F can recall what the previous line held. Pure.
class LineEditor {
 public:
  static constexpr std::size_t kCapacity = 126;

  // Starts a new line; the buffer keeps the previous one for recall.
  void Begin() noexcept;
  // Applies one key, echoing onto the screen. True once Enter ended the line.
  bool Feed(KeyCode key, Screen& screen) noexcept;
  // The line typed so far, or the finished line after Enter.
  std::string Line() const;

 private:
  void Append(std::uint8_t ch, Screen& screen) noexcept;
  void RemoveLast(Screen& screen) noexcept;

  std::array<std::uint8_t, kCapacity> buffer_{};
  std::size_t length_ = 0;
  std::size_t previous_length_ = 0;  // length of the line before this one
  std::size_t reached_ = 0;          // furthest position this line has written
};

}  // namespace fil
