#include "platform/console/console.h"

#include <chrono>
#include <cstdlib>

#include "platform/base/text_bytes.h"
#include "platform/console/signals.h"

namespace fil {
namespace {

// Output is handed to the terminal at most this often while the program
// writes without waiting; before every key read it is always handed on. A
// long listing would otherwise repaint a scrolling screen once per line.
constexpr long long kFrameNanoseconds = 16'000'000;

ProgramEnd g_program_end = nullptr;

[[noreturn]] void EndWith(int status) {
  if (g_program_end != nullptr) g_program_end(status);
  std::exit(status);
}

KeyCode ApplyCapsLock(KeyCode key, bool caps_lock) noexcept {
  if (!caps_lock) return key;
  if (key >= 'a' && key <= 'z') return key - 'a' + 'A';
  if (key >= 'A' && key <= 'Z') return key - 'A' + 'a';
  return key;
}

}  // namespace

long long SteadyNanoseconds() noexcept {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

Console::Console(Terminal& terminal, TextAttribute initial, std::function<long long()> clock)
    : terminal_(terminal), screen_(initial), clock_(std::move(clock)) {}

void SetProgramEnd(ProgramEnd end) noexcept { g_program_end = end; }

void Console::ActOnRequests() {
  if (TerminationRequested()) EndProgram(255);
  if (!BreakRequested()) return;
  // Ctrl-Break: typed-ahead keys are dropped, "^C" is shown and the program
  // ends at once.
  ClearBreakRequest();
  terminal_.DiscardPendingInput();
  constexpr std::string_view kBreakEcho = "^C";
  screen_.WriteLine(kBreakEcho);
  Flush();
  // The program's screen may vanish with the terminal's alternate screen;
  // the user still sees why the program stopped.
  terminal_.Farewell(std::string(kBreakEcho).append(kLineEnd));
  EndWith(255);
}

void Console::EndProgram(int status) {
  Flush();
  terminal_.Restore();
  EndWith(status);
}

void Console::BeforeOutput() {
  // A break is acted on after the write, so the text still shows before "^C".
  if (pending_error_ != kIoOk) {
    const IoErrorCode code = pending_error_;
    pending_error_ = kIoOk;
    Flush();
    throw IoError(code, {}, pending_reason_);
  }
}

void Console::AfterOutput() {
  unpresented_ = true;
  PresentIfDue();
  ActOnRequests();
}

void Console::PresentIfDue() {
  if (unpresented_ && clock_() - last_present_ns_ >= kFrameNanoseconds) Flush();
}

void Console::Flush() {
  if (screen_.Bells() != bells_sent_) {
    bells_sent_ = screen_.Bells();
    terminal_.Beep();
  }
  terminal_.Present(screen_);
  unpresented_ = false;
  last_present_ns_ = clock_();
}

void Console::ClearScreen() {
  // Clearing is no write: a pending failure waits for the first text.
  screen_.ClearScreen();
  AfterOutput();
}

void Console::GoTo(int column, int row) { screen_.GoTo(column, row); }

void Console::SetForeground(int color) { screen_.SetForeground(color); }

void Console::SetBackground(int color) { screen_.SetBackground(color); }

void Console::WriteText(std::string_view text) {
  BeforeOutput();
  screen_.WriteText(text);
  AfterOutput();
}

void Console::WriteText(long long number) {
  BeforeOutput();
  screen_.WriteText(number);
  AfterOutput();
}

void Console::WriteLine(std::string_view text) {
  BeforeOutput();
  screen_.WriteLine(text);
  AfterOutput();
}

std::string Console::ReadLine(std::size_t limit) {
  ActOnRequests();
  editor_.Begin();
  for (;;) {
    Flush();
    const Terminal::Input input = terminal_.ReadKey();
    switch (input.event) {
      case Terminal::Event::kInterrupted:
        ActOnRequests();
        continue;
      case Terminal::Event::kEndOfInput:
        // Nobody is left to answer: end as a break would, without a report.
        EndProgram(255);
      case Terminal::Event::kKey:
        break;
    }
    ActOnRequests();
    if (editor_.Feed(ApplyCapsLock(input.key, caps_lock_), screen_)) break;
  }
  Flush();
  std::string line = editor_.Line();
  if (line.size() > limit) line.resize(limit);
  return line;
}

}  // namespace fil
