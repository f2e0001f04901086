#include "bench/command_runs.h"

#include <chrono>
#include <cstdio>
#include <deque>
#include <string>

#include "app/menu/commands.h"
#include "platform/console/console.h"
#include "platform/console/terminal.h"
#include "platform/printer/printer.h"
#include "store/check.h"

namespace fil::bench {
namespace {

using Clock = std::chrono::steady_clock;

// A terminal whose keys were typed in advance. It draws nothing, so the
// command's own work is what is measured; the time the last key was handed
// out is kept.
class TypedAheadTerminal final : public Terminal {
 public:
  void TypeLine(std::string_view line) {
    for (unsigned char ch : line) keys_.push_back(ch);
    keys_.push_back(kKeyEnter);
  }
  Clock::time_point LastKeyTime() const noexcept { return last_key_; }

  void Present(const Screen&) override {}
  void Beep() override {}
  Input ReadKey() override {
    if (keys_.empty()) return {Event::kEndOfInput, kNoCharacter};
    const KeyCode key = keys_.front();
    keys_.pop_front();
    last_key_ = Clock::now();
    return {Event::kKey, key};
  }
  void DiscardPendingInput() override { keys_.clear(); }
  void Restore() override {}
  void Farewell(std::string_view) override {}

 private:
  std::deque<KeyCode> keys_;
  Clock::time_point last_key_{};
};

int RowsStartingWith(const Screen& screen, std::string_view prefix) {
  int rows = 0;
  for (int row = 1; row <= kRows; ++row) {
    if (screen.RowText(row).starts_with(prefix)) ++rows;
  }
  return rows;
}

}  // namespace

int RunCommand(std::string_view operation, std::string_view tube) {
  TypedAheadTerminal terminal;
  Console console(terminal);
  PrinterChannel printer("/dev/null");
  Devices devices{console, printer};
  terminal.TypeLine(tube);

  if (operation == "lookup") {
    CrossReferenceTube(devices);
    const auto scanned = Clock::now() - terminal.LastKeyTime();
    std::printf("%d %lld\n", RowsStartingWith(console.screen(), "Substitute : "),
                static_cast<long long>(
                    std::chrono::duration_cast<std::chrono::nanoseconds>(scanned).count()));
    return 0;
  }
  if (operation == "rewrite") {
    terminal.TypeLine("Y");
    DeleteTube(devices);
    const std::string counted = console.screen().RowText(3);
    std::printf("%lld\n", std::stoll(counted));
    return 0;
  }
  if (operation == "merge") {
    terminal.TypeLine("Y");  // add to the substitutes it already has
    for (int i = 0; i < 10; ++i) terminal.TypeLine("NEW" + std::to_string(i));
    terminal.TypeLine("*");
    terminal.TypeLine("Y");  // save
    AddTube(devices);
    const auto merged = Clock::now() - terminal.LastKeyTime();
    std::printf("%lld\n",
                static_cast<long long>(
                    std::chrono::duration_cast<std::chrono::nanoseconds>(merged).count()));
    return 0;
  }
  if (operation == "check-notes") {
    // The check of the notes file alone: what check adds to the check of
    // tube.dat when there are notes. Prints the orphans it found.
    CheckCounts counts;
    EachFinding sink([](const CheckFinding&) {});
    CheckNotes(sink, counts);
    std::printf("%lld\n", counts.orphaned_notes);
    return 0;
  }
  std::fprintf(stderr, "unknown operation\n");
  return 2;
}

}  // namespace fil::bench
