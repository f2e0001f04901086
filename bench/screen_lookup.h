#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "tests/support/process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tmux_session.h"

namespace fil::bench {

// The program itself, running in a terminal emulator (a private tmux
// server), used to time a look-up as the user sees it.
class ScreenLookup {
 public:
  ScreenLookup(const std::filesystem::path& binary, const std::filesystem::path& directory);
  ~ScreenLookup();
  ScreenLookup(const ScreenLookup&) = delete;
  ScreenLookup& operator=(const ScreenLookup&) = delete;

  // Runs C for `tube` from the menu and returns the seconds from the Enter
  // that ends the tube number to "PRESS RETURN" on the screen; then goes back
  // to the menu. Throws if the screen does not show what it should in time.
  double TimeLookup(const std::string& tube);
  // The program's peak resident memory so far, from the kernel.
  long PeakRssKib() const;

 private:
  void WaitFor(const std::string& text);
  void DrainControlClient();
  // Waits until the program's output, as the terminal receives it, holds `text`.
  void WaitForOutput(const std::string& text);

  testing::TempDir folder_;  // the server's socket
  testing::TmuxSession session_;
  // A client of the terminal in control mode: it takes commands on a pipe
  // and reports the program's output as it arrives, so the timed part starts
  // and watches no process.
  std::optional<testing::ChildProcess> control_;
  std::string control_lines_;  // output of the client not yet split into lines
};

}  // namespace fil::bench
