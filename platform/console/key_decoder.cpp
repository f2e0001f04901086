#include "platform/console/key_decoder.h"

#include "platform/base/cp437.h"

namespace fil {
namespace {

constexpr std::uint8_t kEsc = 0x1B;
// Longer than any key's sequence: whatever this is, it is not a key.
constexpr int kLongestSequence = 32;

constexpr bool IsFinalByte(std::uint8_t byte) noexcept { return byte >= 0x40 && byte <= 0x7E; }
constexpr bool IsParameterByte(std::uint8_t byte) noexcept { return byte >= 0x20 && byte <= 0x3F; }

}  // namespace

void KeyDecoder::Feed(std::string_view bytes, std::vector<KeyCode>& keys) {
  for (const char byte : bytes) Step(static_cast<std::uint8_t>(byte), keys);
}

void KeyDecoder::Timeout(std::vector<KeyCode>& keys) {
  switch (state_) {
    case State::kGround:
      break;
    case State::kEscape:
      keys.push_back(kKeyEsc);
      break;
    case State::kCsi:
    case State::kCsiLinux:
    case State::kSs3:
      keys.push_back(kNoCharacter);
      break;
    case State::kUtf8:
      if (alt_) keys.push_back(kNoCharacter);
      break;
  }
  Reset();
}

void KeyDecoder::Reset() noexcept {
  state_ = State::kGround;
  parameters_.clear();
  sequence_length_ = 0;
  continuation_bytes_ = 0;
  alt_ = false;
}

void KeyDecoder::Step(std::uint8_t byte, std::vector<KeyCode>& keys) {
  switch (state_) {
    case State::kGround:
      Ground(byte, keys);
      break;
    case State::kEscape:
      if (byte == '[') {
        state_ = State::kCsi;
      } else if (byte == 'O') {
        state_ = State::kSs3;
      } else if (byte == kEsc) {
        keys.push_back(kKeyEsc);  // Esc pressed twice; the second may start a sequence
      } else if (byte >= 0x80) {
        Reset();
        if (!StartUtf8(byte, true)) keys.push_back(kNoCharacter);
      } else {
        keys.push_back(kNoCharacter);  // Alt+key
        Reset();
      }
      break;
    case State::kCsi:
    case State::kCsiLinux:
    case State::kSs3:
      Sequence(byte, keys);
      break;
    case State::kUtf8:
      Utf8(byte, keys);
      break;
  }
}

void KeyDecoder::Ground(std::uint8_t byte, std::vector<KeyCode>& keys) {
  if (byte == kEsc) {
    state_ = State::kEscape;
  } else if (byte == 0x7F || byte == 0x08) {
    // Backspace sends DEL (127) on xterm, tmux, VTE terminals and the Linux
    // console, after the VT220, whose key in that place was Delete; BS (8,
    // Ctrl-H) on the VT100 and terminals that follow it (vt100, ansi, the BSD
    // and Sun consoles), and on xterm with its backarrowKey resource set.
    // The PC's Backspace is 8, whichever the terminal sends.
    keys.push_back(kKeyBackspace);
  } else if (byte < 0x80) {
    keys.push_back(byte);
  } else {
    StartUtf8(byte, false);  // a stray continuation or invalid byte is dropped
  }
}

bool KeyDecoder::StartUtf8(std::uint8_t byte, bool alt) noexcept {
  if (byte >= 0xC2 && byte <= 0xDF) {
    continuation_bytes_ = 1;
    code_point_ = byte & 0x1F;
    smallest_ = 0x80;
  } else if (byte >= 0xE0 && byte <= 0xEF) {
    continuation_bytes_ = 2;
    code_point_ = byte & 0x0F;
    smallest_ = 0x800;
  } else if (byte >= 0xF0 && byte <= 0xF4) {
    continuation_bytes_ = 3;
    code_point_ = byte & 0x07;
    smallest_ = 0x10000;
  } else {
    return false;
  }
  state_ = State::kUtf8;
  alt_ = alt;
  return true;
}

void KeyDecoder::Utf8(std::uint8_t byte, std::vector<KeyCode>& keys) {
  if ((byte & 0xC0) != 0x80) {
    // Cut short: the partial character is dropped and the byte starts afresh.
    if (alt_) keys.push_back(kNoCharacter);
    Reset();
    Step(byte, keys);
    return;
  }
  code_point_ = (code_point_ << 6) | (byte & 0x3F);
  if (--continuation_bytes_ > 0) return;
  const char32_t ch = code_point_;
  const bool alt = alt_;
  Reset();
  const bool valid = ch >= smallest_ && ch <= 0x10FFFF && !(ch >= 0xD800 && ch <= 0xDFFF);
  if (alt) {
    keys.push_back(kNoCharacter);
  } else if (valid) {
    // A character the PC cannot show cannot be typed on it either.
    if (const auto pc = UnicodeToCp437(ch)) keys.push_back(*pc);
  }
}

void KeyDecoder::Sequence(std::uint8_t byte, std::vector<KeyCode>& keys) {
  ++sequence_length_;
  if (state_ == State::kCsi && sequence_length_ == 1 && byte == '[') {
    // The Linux console (TERM=linux) sends F1-F5 as Esc [ [ A to Esc [ [ E,
    // sequences of its built-in keymap that no VT or xterm sends. The second
    // '[' is a final byte by ECMA-48, so without this the letter after it
    // would arrive as a typed character.
    state_ = State::kCsiLinux;
    return;
  }
  if (IsFinalByte(byte) && (state_ != State::kCsiLinux || sequence_length_ == 2)) {
    // Bracketed paste markers carry no key.
    const bool paste_marker = byte == '~' && (parameters_ == "200" || parameters_ == "201");
    if (!paste_marker) keys.push_back(kNoCharacter);
    Reset();
    return;
  }
  if (IsParameterByte(byte) && state_ != State::kCsiLinux && sequence_length_ < kLongestSequence) {
    if (parameters_.size() < 8) parameters_ += static_cast<char>(byte);
    return;
  }
  // Not a key's sequence after all: drop it and take the byte on its own.
  Reset();
  Step(byte, keys);
}

}  // namespace fil
