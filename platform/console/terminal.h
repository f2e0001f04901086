#pragma once

#include <string_view>

#include "platform/console/key.h"
#include "platform/console/screen.h"

namespace fil {

// What the console needs of a terminal: mirror the cell screen, ring the bell
// and deliver keys. The real one drives the controlling terminal; tests use
// scripted ones.
class Terminal {
 public:
  enum class Event { kKey, kEndOfInput, kInterrupted };
  struct Input {
    Event event = Event::kKey;
    KeyCode key = kNoCharacter;
  };

  virtual ~Terminal() = default;
  // Brings the terminal up to date with `screen`: changed cells and cursor.
  virtual void Present(const Screen& screen) = 0;
  virtual void Beep() = 0;
  // Waits for the next key. kInterrupted when a signal request is pending.
  virtual Input ReadKey() = 0;
  virtual void DiscardPendingInput() = 0;
  // Gives the terminal back as it was found. Safe to call more than once.
  virtual void Restore() = 0;
  // Gives the terminal back and leaves `text` on the screen the user returns
  // to, where it outlasts the program.
  virtual void Farewell(std::string_view text) = 0;
};

}  // namespace fil
