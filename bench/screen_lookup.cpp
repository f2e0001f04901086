#include "bench/screen_lookup.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <stdexcept>
#include <thread>

namespace fil::bench {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kPatience = std::chrono::seconds(60);

}  // namespace

ScreenLookup::ScreenLookup(const std::filesystem::path& binary,
                           const std::filesystem::path& directory)
    : session_(folder_.PathOf("tmux.sock"),
               [](const std::string& failure) { throw std::runtime_error(failure); }) {
  session_.Start({.command = {binary.string()},
                  .directory = directory,
                  .environment = {{"LC_ALL", "C.UTF-8"}}});
  // The opening screen waits for a line before the menu comes.
  const auto deadline = Clock::now() + kPatience;
  while (session_.CaptureText().find_first_not_of(" \n") == std::string::npos) {
    if (Clock::now() > deadline) throw std::runtime_error("the program drew nothing");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  session_.Press("Enter");
  WaitFor("Menu Selection :");
  control_.emplace(std::vector<std::string>{"tmux", "-S", session_.Socket().string(), "-C",
                                            "attach", "-t", testing::TmuxSession::kName});
  ::fcntl(control_->output(), F_SETFL, ::fcntl(control_->output(), F_GETFL) | O_NONBLOCK);
}

void ScreenLookup::DrainControlClient() {
  char block[65536];
  while (::read(control_->output(), block, sizeof block) > 0) {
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
      control_->output(), POLLIN, 0
    };
    ::poll(&readable, 1, 100);
    const ssize_t got = ::read(control_->output(), block, sizeof block);
    if (got == 0) throw std::runtime_error("the terminal's control client ended");
    if (got > 0) control_lines_.append(block, static_cast<std::size_t>(got));
  }
}

// The control client loses its pipes, so that it cannot block the server
// with output nobody reads; then the server goes, with the program, and the
// client is waited for.
ScreenLookup::~ScreenLookup() {
  if (control_) control_->ClosePipes();
  session_.KillServer();
  control_.reset();
}

void ScreenLookup::WaitFor(const std::string& text) {
  const auto deadline = Clock::now() + kPatience;
  while (session_.CaptureText().find(text) == std::string::npos) {
    if (Clock::now() > deadline) throw std::runtime_error("the screen never showed " + text);
    // Polling without pause would take processor time from the program
    // being timed; a millisecond is well below what is measured.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

double ScreenLookup::TimeLookup(const std::string& tube) {
  // Caps Lock is on at the menu, so the lower-case letter arrives as C.
  session_.Type("c");
  session_.Press("Enter");
  WaitFor("Tube Number :");
  session_.Type(tube);
  WaitFor("Tube Number :" + tube);
  DrainControlClient();
  const std::string enter = std::string("send-keys -t ") + testing::TmuxSession::kName + " Enter\n";
  const auto start = Clock::now();
  if (::write(control_->input(), enter.data(), enter.size()) !=
      static_cast<ssize_t>(enter.size())) {
    throw std::runtime_error("the terminal's control client took no command");
  }
  WaitForOutput("PRESS RETURN");
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  session_.Press("Enter");
  WaitFor("Menu Selection :");
  return seconds;
}

long ScreenLookup::PeakRssKib() const {
  std::ifstream status("/proc/" + std::to_string(session_.Pid()) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
  }
  return 0;
}

}  // namespace fil::bench
