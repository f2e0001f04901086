#pragma once

// A program running in the terminal of a private tmux server: what the
// end-to-end tests and the benchmark drive the real binary through.

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/process.h"

namespace fil::testing {

struct SessionOptions {
  std::vector<std::string> command{};  // run directly: it is the pane's process
  std::filesystem::path directory{};
  int width = 80;
  int height = 25;
  // The program's environment besides tmux's own variables; the server
  // itself gets only PATH, HOME, LANG=C.UTF-8 and LC_ALL=C.UTF-8.
  std::map<std::string, std::string> environment{};
  // Where every byte the program writes to its terminal is appended; empty:
  // nowhere.
  std::filesystem::path output_copy{};
};

class TmuxSession {
 public:
  static constexpr const char* kName = "fil";  // the session, for tmux's -t

  // `socket` names the server; `on_failure` hears of every tmux command that
  // fails, with its arguments and what tmux said.
  TmuxSession(std::filesystem::path socket, std::function<void(const std::string&)> on_failure);
  // Ends the server, which hangs up the program's terminal.
  ~TmuxSession();
  TmuxSession(const TmuxSession&) = delete;
  TmuxSession& operator=(const TmuxSession&) = delete;

  // Starts the server with the program in a window of the given size. If the
  // caller's process ends without its destructors, the server and the
  // program's process group go with it. False when tmux failed.
  bool Start(const SessionOptions& options);
  // The program's process, which leads its own session and process group.
  pid_t Pid() const noexcept { return pid_; }
  const std::filesystem::path& Socket() const noexcept { return socket_; }

  // One tmux command line (commands may be joined by ";").
  ProcessResult Run(std::vector<std::string> arguments);

  // Literal text, UTF-8 as typed on a UTF-8 keyboard.
  void Type(std::string_view text);
  // One key by its tmux name: "Enter", "Escape", "BSpace", "C-c", "Up", "F1"...
  void Press(std::string_view key);
  // Raw bytes, exactly as given, as if the terminal had sent them.
  void SendBytes(std::string_view bytes);
  void Resize(int width, int height);
  // A tmux format such as "#{alternate_on}", expanded for the program's pane.
  std::string Query(std::string_view format);
  // The pane's text, one line per row; with `escapes`, its colours as SGR
  // sequences too.
  std::string CaptureText(bool escapes = false);

  // Ends the server (once).
  void KillServer();

 private:
  std::filesystem::path socket_;
  std::function<void(const std::string&)> on_failure_;
  std::vector<std::string> tool_environment_;
  pid_t pid_ = -1;
  bool running_ = false;
};

}  // namespace fil::testing
