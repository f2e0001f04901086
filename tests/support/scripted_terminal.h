#pragma once

#include <deque>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/console/terminal.h"

namespace fil::testing {

// Thrown when a command asks for more keys than the test typed, so that the
// test fails instead of the program ending on end of input.
struct ScriptExhausted : std::runtime_error {
  ScriptExhausted() : std::runtime_error("the command read past the typed keys") {}
};

// A terminal whose keyboard is a string typed in advance. Each byte is one key
// with that character code; "\r" is Enter.
class ScriptedTerminal final : public Terminal {
 public:
  void Type(std::string_view keys) {
    for (unsigned char ch : keys) keys_.push_back(ch);
  }
  // Types each line followed by Enter.
  void TypeLines(std::initializer_list<std::string_view> lines) {
    for (std::string_view line : lines) {
      Type(line);
      Type("\r");
    }
  }
  bool AllKeysRead() const noexcept { return keys_.empty(); }
  int Presents() const noexcept { return presents_; }

  void Present(const Screen& screen) override {
    ++presents_;
    presented_ = screen;
  }
  // What the terminal shows: the screen as last presented.
  const Screen& Presented() const noexcept { return presented_; }
  void Beep() override {}
  Input ReadKey() override {
    if (keys_.empty()) throw ScriptExhausted();
    const KeyCode key = keys_.front();
    keys_.pop_front();
    return {Event::kKey, key};
  }
  void DiscardPendingInput() override { keys_.clear(); }
  void Restore() override {}
  void Farewell(std::string_view) override {}

 private:
  std::deque<KeyCode> keys_;
  int presents_ = 0;
  Screen presented_;
};

}  // namespace fil::testing
