#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console/key.h"

namespace fil {

// Turns the bytes a terminal sends for typed keys into PC key codes: text as
// UTF-8 becomes code-page-437 bytes, escape sequences of keys that have no
// character code (arrows, function keys, Alt+key) become kNoCharacter. Pure:
// the back end feeds it bytes and tells it when no more came in time.
class KeyDecoder {
 public:
  // A lone Esc byte is the Esc key only if nothing follows it this soon;
  // otherwise it starts the sequence of another key.
  static constexpr int kEscapeTimeoutMs = 25;

  // Decodes `bytes`, appending every key they complete to `keys`.
  void Feed(std::string_view bytes, std::vector<KeyCode>& keys);
  // True while the start of a key is held back waiting for the rest.
  bool Pending() const noexcept { return state_ != State::kGround; }
  // Nothing more came in time: a held Esc is the Esc key, a held sequence is
  // a key without a character code, a partial character is dropped.
  void Timeout(std::vector<KeyCode>& keys);
  void Reset() noexcept;

 private:
  enum class State { kGround, kEscape, kCsi, kCsiLinux, kSs3, kUtf8 };

  void Step(std::uint8_t byte, std::vector<KeyCode>& keys);
  void Ground(std::uint8_t byte, std::vector<KeyCode>& keys);
  bool StartUtf8(std::uint8_t byte, bool alt) noexcept;
  void Utf8(std::uint8_t byte, std::vector<KeyCode>& keys);
  void Sequence(std::uint8_t byte, std::vector<KeyCode>& keys);

  State state_ = State::kGround;
  std::string parameters_;  // of an escape sequence, kept short
  int sequence_length_ = 0;
  char32_t code_point_ = 0;
  char32_t smallest_ = 0;  // below it the encoding was overlong
  int continuation_bytes_ = 0;
  bool alt_ = false;  // Esc came before the character
};

}  // namespace fil
