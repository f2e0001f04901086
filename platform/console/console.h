#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/base/io_error.h"
#include "platform/base/long_work_hooks.h"
#include "platform/console/line_editor.h"
#include "platform/console/screen.h"
#include "platform/console/terminal.h"

namespace fil {

// The steady clock in nanoseconds, which paces the output.
long long SteadyNanoseconds() noexcept;

// How the program ends on Ctrl-Break, a termination request or the end of its
// input, given once at start-up by the program, which alone knows its other
// endings. It must not return; until one is given the process simply exits
// with the status.
using ProgramEnd = void (*)(int status);
void SetProgramEnd(ProgramEnd end) noexcept;

// The program's screen and keyboard: the cell screen, the line editor and the
// Caps Lock state, mirrored to a terminal. Every write is on the terminal
// before the program next waits for a key; Ctrl-Break and termination
// requests are acted on at the next key read or screen output, and between
// the blocks of long work that is given the console as its LongWorkHooks.
class Console final : public LongWorkHooks {
 public:
  // `clock` tells when a frame has passed; a test may pass one it moves by hand.
  explicit Console(Terminal& terminal, TextAttribute initial = MakeAttribute(kLightGrey, kBlack),
                   std::function<long long()> clock = SteadyNanoseconds);
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  // Acts on a pending Ctrl-Break ("^C", then the end with 255) or termination.
  void ActOnRequests() override;
  // Hands everything written on, gives the terminal back and ends the
  // program with `status` through the ProgramEnd given at start-up.
  [[noreturn]] void EndProgram(int status);

  void ClearScreen();
  void GoTo(int column, int row);
  void SetForeground(int color);
  void SetBackground(int color);
  void WriteText(std::string_view text);
  void WriteText(long long number);
  void WriteLine(std::string_view text = {});
  // One edited line, of which the first `limit` characters are returned.
  std::string ReadLine(std::size_t limit);

  // While on, typed letters arrive with their case inverted, as a PC delivers
  // them with Caps Lock on.
  void SetCapsLockState(bool on) noexcept { caps_lock_ = on; }

  // A failure that the next console write throws as an IoError instead of
  // writing, with its reason in words (may be empty).
  void SetPendingError(IoErrorCode code, std::string reason = {}) {
    pending_error_ = code;
    pending_reason_ = std::move(reason);
  }

  // Puts everything written so far on the terminal.
  void Flush();
  // Puts output held back for the frame rate on the terminal once a frame
  // has passed.
  void PresentIfDue() override;

  const Screen& screen() const noexcept { return screen_; }

 private:
  void BeforeOutput();
  void AfterOutput();

  Terminal& terminal_;
  Screen screen_;
  LineEditor editor_;
  bool caps_lock_ = false;
  IoErrorCode pending_error_ = kIoOk;
  std::string pending_reason_;
  std::uint64_t bells_sent_ = 0;
  std::function<long long()> clock_;
  long long last_present_ns_ = 0;
  bool unpresented_ = false;
};

}  // namespace fil
