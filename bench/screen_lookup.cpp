#include "bench/screen_lookup.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "bench/child_process.h"

namespace fil::bench {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kPatience = std::chrono::seconds(60);

}  // namespace

ScreenLookup::ScreenLookup(const std::filesystem::path& binary,
                           const std::filesystem::path& directory)
    : socket_("/tmp/fil-bench-" + std::to_string(::getpid()) + ".sock") {
  Tmux({"set",
        "-s",
        "default-terminal",
        "tmux-256color",
        ";",
        "set",
        "-g",
        "status",
        "off",
        ";",
        "new-session",
        "-d",
        "-s",
        "bench",
        "-x",
        "80",
        "-y",
        "25",
        "-c",
        directory.string(),
        "-e",
        "LC_ALL=C.UTF-8",
        "/bin/sh",
        "-c",
        "exec \"$0\"",
        binary.string()});
  pid_ = std::stoi(Tmux({"display-message", "-p", "-t", "bench", "#{pane_pid}"}));
  // The opening screen waits for a line before the menu comes.
  const auto deadline = Clock::now() + kPatience;
  while (Capture().find_first_not_of(" \n") == std::string::npos) {
    if (Clock::now() > deadline) throw std::runtime_error("the program drew nothing");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  Tmux({"send-keys", "-t", "bench", "Enter"});
  WaitFor("Menu Selection :");
  StartControlClient();
}

void ScreenLookup::StartControlClient() {
  int to_client[2];
  int from_client[2];
  if (::pipe2(to_client, O_CLOEXEC) != 0 || ::pipe2(from_client, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  control_pid_ = ::fork();
  if (control_pid_ < 0) throw std::runtime_error("fork failed");
  if (control_pid_ == 0) {
    ::dup2(to_client[0], STDIN_FILENO);
    ::dup2(from_client[1], STDOUT_FILENO);
    ::execlp("tmux", "tmux", "-S", socket_.c_str(), "-C", "attach", "-t", "bench", nullptr);
    ::_exit(127);
  }
  ::close(to_client[0]);
  ::close(from_client[1]);
  control_in_ = to_client[1];
  control_out_ = from_client[0];
  ::fcntl(control_out_, F_SETFL, ::fcntl(control_out_, F_GETFL) | O_NONBLOCK);
}

void ScreenLookup::DrainControlClient() {
  char block[65536];
  while (::read(control_out_, block, sizeof block) > 0) {
  }
  control_lines_.clear();
}

void ScreenLookup::WaitForOutput(const std::string& text) {
  // The client reports output as lines "%output %PANE DATA"; a text may be
  // split across reports, so the data is joined.
  std::string output;
  const auto deadline = Clock::now() + kPatience;
  char block[65536];
  for (;;) {
    for (std::size_t end; (end = control_lines_.find('\n')) != std::string::npos;) {
      const std::string line = control_lines_.substr(0, end);
      control_lines_.erase(0, end + 1);
      if (!line.starts_with("%output ")) continue;
      const std::size_t data = line.find(' ', 8);
      if (data != std::string::npos) output += line.substr(data + 1);
      if (output.find(text) != std::string::npos) return;
    }
    if (Clock::now() > deadline) throw std::runtime_error("the program never wrote " + text);
    struct pollfd readable {
      control_out_, POLLIN, 0
    };
    ::poll(&readable, 1, 100);
    const ssize_t got = ::read(control_out_, block, sizeof block);
    if (got == 0) throw std::runtime_error("the terminal's control client ended");
    if (got > 0) control_lines_.append(block, static_cast<std::size_t>(got));
  }
}

ScreenLookup::~ScreenLookup() {
  if (control_in_ >= 0) ::close(control_in_);
  if (control_out_ >= 0) ::close(control_out_);
  bool ignored;
  RunCapturing({"tmux", "-S", socket_, "kill-server"}, ignored);
  ::unlink(socket_.c_str());
  if (control_pid_ > 0) ::waitpid(control_pid_, nullptr, 0);
}

std::string ScreenLookup::Tmux(std::vector<std::string> args) {
  args.insert(args.begin(), {"tmux", "-S", socket_, "-f", "/dev/null"});
  bool succeeded = false;
  std::string out = RunCapturing(args, succeeded);
  if (!succeeded) throw std::runtime_error("tmux failed: " + args[5]);
  return out;
}

std::string ScreenLookup::Capture() { return Tmux({"capture-pane", "-p", "-t", "bench"}); }

void ScreenLookup::WaitFor(const std::string& text) {
  const auto deadline = Clock::now() + kPatience;
  while (Capture().find(text) == std::string::npos) {
    if (Clock::now() > deadline) throw std::runtime_error("the screen never showed " + text);
    // Polling without pause would take processor time from the program
    // being timed; a millisecond is well below what is measured.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

double ScreenLookup::TimeLookup(const std::string& tube) {
  // Caps Lock is on at the menu, so the lower-case letter arrives as C.
  Tmux({"send-keys", "-t", "bench", "-l", "c"});
  Tmux({"send-keys", "-t", "bench", "Enter"});
  WaitFor("Tube Number :");
  Tmux({"send-keys", "-t", "bench", "-l", tube});
  WaitFor("Tube Number :" + tube);
  DrainControlClient();
  static constexpr char kEnter[] = "send-keys -t bench Enter\n";
  const auto start = Clock::now();
  if (::write(control_in_, kEnter, sizeof kEnter - 1) != sizeof kEnter - 1) {
    throw std::runtime_error("the terminal's control client took no command");
  }
  WaitForOutput("PRESS RETURN");
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  Tmux({"send-keys", "-t", "bench", "Enter"});
  WaitFor("Menu Selection :");
  return seconds;
}

long ScreenLookup::PeakRssKib() const {
  std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
  }
  return 0;
}

}  // namespace fil::bench
