#include "platform/console/tty_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/base/descriptor.h"
#include "platform/console/emergency_restore.h"
#include "platform/console/signals.h"

namespace fil {
namespace {

// What the terminal's description offers, or the ECMA-48 defaults.
struct TerminalDescription {
  TerminalCapabilities caps = Ecma48Capabilities();
  std::string enter_alternate;
  std::string leave_alternate;
};

// Read with terminfo, whose header's macros are kept to the end of this file.
TerminalDescription DescribeTerminal(int fd);

termios ProgramModes(const termios& saved) noexcept {
  termios modes = saved;
  // Keys arrive one by one and unechoed; Ctrl-S and Ctrl-Q are keys, not flow
  // control, and Enter stays CR.
  modes.c_iflag &= ~(IXON | IXOFF | ICRNL | INLCR | IGNCR | ISTRIP);
  // The writer positions every cell itself and never sends a line feed.
  modes.c_oflag &= ~OPOST;
  // Ctrl-C still raises SIGINT, the break request; the program discards
  // typed-ahead keys itself, and output already sent must not be lost.
  modes.c_lflag &= ~(ICANON | ECHO | ECHONL | IEXTEN);
  modes.c_lflag |= ISIG | NOFLSH;
  // Ctrl-\ and Ctrl-Z arrive as keys rather than ending or stopping the program.
  modes.c_cc[VQUIT] = _POSIX_VDISABLE;
  modes.c_cc[VSUSP] = _POSIX_VDISABLE;
  modes.c_cc[VMIN] = 1;
  modes.c_cc[VTIME] = 0;
  return modes;
}

struct Size {
  int columns = kColumns;
  int rows = kRows;
};

Size QuerySize(int fd) noexcept {
  winsize ws = {};
  if (ioctl(fd, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
    return {ws.ws_col, ws.ws_row};
  }
  return {};
}

}  // namespace

std::unique_ptr<TtyTerminal> TtyTerminal::Open(std::string& reason, bool alternate_screen) {
  Descriptor tty = Descriptor::Open("/dev/tty", O_RDWR | O_NOCTTY);
  if (!tty) {
    reason = std::string("Filamentarium needs a terminal: /dev/tty: ") + std::strerror(errno);
    return nullptr;
  }
  const int fd = tty.get();
  termios saved = {};
  if (tcgetattr(fd, &saved) != 0) {
    reason = std::string("Filamentarium needs a terminal: ") + std::strerror(errno);
    return nullptr;
  }
  TerminalDescription description = DescribeTerminal(fd);
  const termios program = ProgramModes(saved);
  if (tcsetattr(fd, TCSANOW, &program) != 0) {
    reason = std::string("Filamentarium cannot set up the terminal: ") + std::strerror(errno);
    return nullptr;
  }

  std::string enter = alternate_screen ? description.enter_alternate : std::string();
  std::string leave = description.caps.sgr0 + description.caps.show_cursor;
  if (alternate_screen) leave += description.leave_alternate;

  ArmEmergencyRestore(fd, saved, program, leave, enter);

  auto terminal = std::make_unique<TtyTerminal>(OpenKey{}, std::move(tty), saved,
                                                std::move(description.caps), leave);
  terminal->Write(enter);
  return terminal;
}

TtyTerminal::TtyTerminal(OpenKey, Descriptor tty, const termios& saved, TerminalCapabilities caps,
                         std::string leave)
    : tty_(std::move(tty)), saved_(saved), writer_(std::move(caps)), leave_(std::move(leave)) {
  const Size size = QuerySize(tty_.get());
  writer_.Resize(size.columns, size.rows);
}

TtyTerminal::~TtyTerminal() { Restore(); }

void TtyTerminal::Write(std::string_view bytes) {
  if (gone_ || WriteAll(tty_.get(), bytes) == 0) return;
  // The terminal has gone (hang-up): nothing more can be shown, so the
  // program ends as it does on SIGHUP.
  gone_ = true;
  RequestTermination();
}

void TtyTerminal::FollowSize() {
  const Size size = QuerySize(tty_.get());
  writer_.Resize(size.columns, size.rows);
}

void TtyTerminal::Repaint() {
  FollowSize();
  if (!presented_) return;
  std::string out;
  writer_.Render(last_screen_, out);
  Write(out);
}

void TtyTerminal::Present(const Screen& screen) {
  if (TakeResize()) FollowSize();
  last_screen_ = screen;
  presented_ = true;
  std::string out;
  writer_.Render(screen, out);
  Write(out);
}

void TtyTerminal::Beep() { Write("\a"); }

Terminal::Input TtyTerminal::ReadKey() {
  for (;;) {
    if (BreakRequested() || TerminationRequested()) return {Event::kInterrupted, kNoCharacter};
    if (next_key_ < keys_.size()) {
      const KeyCode key = keys_[next_key_++];
      if (next_key_ == keys_.size()) {
        keys_.clear();
        next_key_ = 0;
      }
      // The user has seen the notice about a small terminal; now the row it
      // covers may hold what they type.
      writer_.DismissNotice();
      return {Event::kKey, key};
    }
    if (input_ended_) return {Event::kEndOfInput, kNoCharacter};
    WaitForInput();
  }
}

void TtyTerminal::WaitForInput() {
  // The requests are checked with their signals held back, and the wait lets
  // them in, so a Ctrl-C between the check and the wait still ends the wait.
  sigset_t requests;
  sigset_t previous;
  sigemptyset(&requests);
  sigaddset(&requests, SIGINT);
  sigaddset(&requests, SIGTERM);
  sigaddset(&requests, SIGHUP);
  sigprocmask(SIG_BLOCK, &requests, &previous);
  if (BreakRequested() || TerminationRequested()) {
    sigprocmask(SIG_SETMASK, &previous, nullptr);
    return;
  }
  pollfd fds[2] = {{tty_.get(), POLLIN, 0}, {ResizeNotifier(), POLLIN, 0}};
  const timespec escape_timeout = {0, KeyDecoder::kEscapeTimeoutMs * 1'000'000L};
  const int ready = ppoll(fds, 2, decoder_.Pending() ? &escape_timeout : nullptr, &previous);
  const int poll_errno = errno;
  sigprocmask(SIG_SETMASK, &previous, nullptr);

  if (ready < 0) {
    if (!OnlyNotNow(poll_errno)) input_ended_ = true;
    return;
  }
  if (ready == 0) {
    decoder_.Timeout(keys_);
    return;
  }
  if ((fds[1].revents & POLLIN) != 0) {
    TakeResize();
    Repaint();
  }
  if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) ReadMore();
}

void TtyTerminal::ReadMore() {
  char buffer[256];
  const ssize_t n = ReadSome(tty_.get(), buffer, sizeof buffer);
  if (n > 0) {
    decoder_.Feed(std::string_view(buffer, static_cast<std::size_t>(n)), keys_);
  } else if (n == 0 || !OnlyNotNow(errno)) {
    input_ended_ = true;  // hang-up
  }
}

void TtyTerminal::DiscardPendingInput() {
  tcflush(tty_.get(), TCIFLUSH);
  decoder_.Reset();
  keys_.clear();
  next_key_ = 0;
}

void TtyTerminal::Restore() { Farewell({}); }

void TtyTerminal::Farewell(std::string_view text) {
  if (restored_) return;
  restored_ = true;
  DisarmEmergencyRestore();
  Write(leave_);
  // Still under the program's output modes, so the text's line ends go out
  // exactly as given.
  Write(text);
  // Draining first lets the reset bytes reach the terminal under the modes
  // they were written for; keys typed ahead stay for the shell.
  tcsetattr(tty_.get(), TCSADRAIN, &saved_);
}

}  // namespace fil

// terminfo's header defines hundreds of lower-case macros (lines, columns,
// bell, ...), so it comes last and only the description is read under it.
#include <term.h>

namespace fil {
namespace {

// Delays ("$<5>") matter only to terminals on slow serial lines.
std::string WithoutDelays(const char* sequence) {
  std::string result;
  for (const char* p = sequence; *p != '\0'; ++p) {
    if (p[0] == '$' && p[1] == '<') {
      const char* end = std::strchr(p, '>');
      if (end != nullptr) {
        p = end;
        continue;
      }
    }
    result += *p;
  }
  return result;
}

const char* RawCapability(const char* name) {
  const char* value = tigetstr(name);
  return value == nullptr || value == reinterpret_cast<const char*>(-1) ? nullptr : value;
}

std::string Capability(const char* name) {
  const char* value = RawCapability(name);
  return value == nullptr ? std::string() : WithoutDelays(value);
}

std::string Formatted(const char* format, int value) {
  const char* result = tiparm(format, value);
  return result == nullptr ? std::string() : WithoutDelays(result);
}

TerminalDescription DescribeTerminal(int fd) {
  TerminalDescription description;
  const char* term = std::getenv("TERM");
  int status = 0;
  if (term == nullptr || *term == '\0' || setupterm(term, fd, &status) != 0) {
    return description;
  }
  const char* cup = RawCapability("cup");
  if (cup == nullptr) return description;  // cannot address cells: try the defaults

  TerminalCapabilities& caps = description.caps;
  caps.colors = std::max(tigetnum("colors"), 0);
  caps.wraps_at_last_column = tigetflag("am") > 0;
  caps.defers_wrap = tigetflag("xenl") > 0;
  caps.clear = Capability("clear");
  if (caps.clear.empty()) caps.clear = "\x1b[H\x1b[2J";
  caps.sgr0 = Capability("sgr0");
  caps.bold = Capability("bold");
  caps.blink = Capability("blink");
  caps.show_cursor = Capability("cnorm");
  caps.hide_cursor = Capability("civis");
  const char* setaf = RawCapability("setaf");
  const char* setab = RawCapability("setab");
  if (setaf == nullptr || setab == nullptr) caps.colors = 0;
  const int foregrounds = std::min(caps.colors, 16);
  for (int i = 0; i < foregrounds; ++i) {
    caps.foreground[static_cast<std::size_t>(i)] = Formatted(setaf, i);
  }
  for (int i = 0; i < std::min(caps.colors, 8); ++i) {
    caps.background[static_cast<std::size_t>(i)] = Formatted(setab, i);
  }
  caps.move_cursor = [format = std::string(cup)](int row, int column) {
    const char* result = tiparm(format.c_str(), row, column);
    return result == nullptr ? std::string() : WithoutDelays(result);
  };
  description.enter_alternate = Capability("smcup");
  description.leave_alternate = Capability("rmcup");
  return description;
}

}  // namespace
}  // namespace fil
