#include "tests/support/tmux_session.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace fil::testing {
namespace {

// tmux ends a command at an argument that ends in ';' unless it is escaped.
std::string ForTmux(std::string_view argument) {
  std::string out(argument);
  if (!out.empty() && out.back() == ';') out.insert(out.size() - 1, "\\");
  return out;
}

std::string EnvOr(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : fallback;
}

}  // namespace

TmuxSession::TmuxSession(std::filesystem::path socket,
                         std::function<void(const std::string&)> on_failure)
    : socket_(std::move(socket)),
      on_failure_(std::move(on_failure)),
      // The server and through it the program get a small, fixed
      // environment, so nothing from the developer's shell (a printer
      // setting, say) leaks in.
      tool_environment_{"PATH=" + EnvOr("PATH", "/usr/local/bin:/usr/bin:/bin"),
                        "HOME=" + EnvOr("HOME", "/tmp"), "LANG=C.UTF-8", "LC_ALL=C.UTF-8"} {}

TmuxSession::~TmuxSession() { KillServer(); }

bool TmuxSession::Start(const SessionOptions& options) {
  const std::string size = std::to_string(options.width) + "x" + std::to_string(options.height);
  // Options that shape the pane come before the session so the program starts
  // in its final terminal. tmux's window-size is "latest" by default (since
  // tmux 3.1): the window follows the size of the most recently active
  // client, so a client attached to watch a test would resize the program's
  // terminal under it; "manual" keeps the size given here. It is set after
  // the session because tmux 3.3 fails when it is set on a server without
  // sessions. An empty dead-pane message keeps tmux from scrolling a line
  // into the final screen.
  std::vector<std::string> args = {"start-server",
                                   ";",
                                   "set",
                                   "-g",
                                   "remain-on-exit",
                                   "on",
                                   ";",
                                   "set",
                                   "-g",
                                   "remain-on-exit-format",
                                   "",
                                   ";",
                                   "set",
                                   "-g",
                                   "status",
                                   "off",
                                   ";",
                                   "set",
                                   "-s",
                                   "default-terminal",
                                   "tmux-256color",
                                   ";",
                                   "set",
                                   "-g",
                                   "default-size",
                                   size,
                                   ";",
                                   "new-session",
                                   "-d",
                                   "-s",
                                   kName,
                                   "-x",
                                   std::to_string(options.width),
                                   "-y",
                                   std::to_string(options.height),
                                   "-c",
                                   options.directory.string()};
  for (const auto& [name, value] : options.environment) {
    args.push_back("-e");
    args.push_back(ForTmux(name + "=" + value));
  }
  // Several arguments make tmux exec them directly; the shell then execs the
  // command itself, so the pane's process is the program.
  for (const char* part : {"/bin/sh", "-c", "exec \"$@\"", "sh"}) args.emplace_back(part);
  for (const auto& part : options.command) args.push_back(ForTmux(part));
  if (!options.output_copy.empty()) {
    // A pane piped elsewhere is kept until tmux has read all of its output;
    // otherwise the last words of a program that ends at once can be lost.
    for (const char* part : {";", "pipe-pane", "-t", kName}) args.emplace_back(part);
    args.push_back("exec cat >> '" + options.output_copy.string() + "'");
  }
  // The watchdog: once the caller is gone, the program and all it started
  // are killed, and the server ends.
  const std::string tmux = "tmux -S '" + socket_.string() + "'";
  const std::string watchdog = "while kill -0 " + std::to_string(::getpid()) +
                               " 2>/dev/null; do sleep 1; done; kill -KILL -- -$(" + tmux +
                               " display-message -p -t " + kName + " '#{pane_pid}') 2>/dev/null; " +
                               tmux + " kill-server";
  for (const char* part :
       {";", "set", "-g", "-w", "window-size", "manual", ";", "run-shell", "-b"}) {
    args.emplace_back(part);
  }
  args.push_back(watchdog);
  args.insert(args.end(), {";", "display-message", "-p", "-t", kName, "#{pane_pid}"});

  const ProcessResult started = Run(std::move(args));
  running_ = started.status == 0;
  if (running_) pid_ = static_cast<pid_t>(std::atoi(started.out.c_str()));
  return running_;
}

ProcessResult TmuxSession::Run(std::vector<std::string> arguments) {
  std::vector<std::string> argv = {"tmux", "-S", socket_.string(), "-f", "/dev/null", "-u"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  ProcessResult run = RunProcess({.argv = std::move(argv), .environment = tool_environment_});
  if (run.status != 0 && on_failure_) {
    std::string joined;
    for (const auto& a : arguments) joined += " " + a;
    on_failure_("tmux" + joined + "\nfailed with status " + std::to_string(run.status) + ": " +
                run.err);
  }
  return run;
}

void TmuxSession::Type(std::string_view text) {
  if (text.empty()) return;
  Run({"send-keys", "-t", kName, "-l", "--", ForTmux(text)});
}

void TmuxSession::Press(std::string_view key) {
  Run({"send-keys", "-t", kName, "--", ForTmux(key)});
}

void TmuxSession::SendBytes(std::string_view bytes) {
  if (bytes.empty()) return;
  std::vector<std::string> args = {"send-keys", "-t", kName, "-H"};
  for (unsigned char byte : bytes) {
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02x", byte);
    args.emplace_back(hex);
  }
  Run(std::move(args));
}

void TmuxSession::Resize(int width, int height) {
  Run({"resize-window", "-t", kName, "-x", std::to_string(width), "-y", std::to_string(height)});
}

std::string TmuxSession::Query(std::string_view format) {
  std::string out = Run({"display-message", "-p", "-t", kName, std::string(format)}).out;
  if (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

std::string TmuxSession::CaptureText(bool escapes) {
  std::vector<std::string> args = {"capture-pane", "-p", "-t", kName};
  if (escapes) args.insert(args.end(), {"-e", "-N"});
  return Run(std::move(args)).out;
}

void TmuxSession::KillServer() {
  if (!running_) return;
  running_ = false;
  RunProcess(
      {.argv = {"tmux", "-S", socket_.string(), "kill-server"}, .environment = tool_environment_});
}

}  // namespace fil::testing
