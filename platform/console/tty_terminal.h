#pragma once

#include <termios.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/descriptor.h"
#include "platform/console/key_decoder.h"
#include "platform/console/terminal.h"
#include "platform/console/terminal_writer.h"

namespace fil {

// The controlling terminal, driven through terminfo: cells go out as UTF-8
// with the terminal's own colour sequences, typed bytes come back as PC keys.
// It is the controlling terminal rather than the standard input or output, so
// redirecting those does not move the console.
class TtyTerminal final : public Terminal {
 public:
  // Opens the controlling terminal and puts it into the program's modes.
  // Null, with `reason` set to one line saying why, when there is no terminal.
  // `alternate_screen`: draw on the terminal's alternate screen where it has
  // one, so that what was on it comes back at the end.
  static std::unique_ptr<TtyTerminal> Open(std::string& reason, bool alternate_screen = true);

  ~TtyTerminal() override;
  TtyTerminal(const TtyTerminal&) = delete;
  TtyTerminal& operator=(const TtyTerminal&) = delete;

  void Present(const Screen& screen) override;
  void Beep() override;
  Input ReadKey() override;
  void DiscardPendingInput() override;
  void Restore() override;
  void Farewell(std::string_view text) override;

  // Only Open makes one.
  class OpenKey {
    friend class TtyTerminal;
    OpenKey() = default;
  };
  TtyTerminal(OpenKey, Descriptor tty, const termios& saved, TerminalCapabilities caps,
              std::string leave);

 private:
  void Write(std::string_view bytes);
  void FollowSize();
  void Repaint();
  void WaitForInput();
  void ReadMore();

  Descriptor tty_;
  termios saved_;
  TerminalWriter writer_;
  std::string leave_;  // resets attributes and cursor, leaves the alternate screen
  KeyDecoder decoder_;
  std::vector<KeyCode> keys_;
  std::size_t next_key_ = 0;
  Screen last_screen_;
  bool presented_ = false;
  bool input_ended_ = false;
  bool gone_ = false;
  bool restored_ = false;
};

}  // namespace fil
