#include "tests/e2e/harness.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <utility>

#include "gtest/gtest.h"

namespace fil::e2e {
namespace {

using Clock = std::chrono::steady_clock;
constexpr std::chrono::milliseconds kPollInterval{20};
constexpr std::chrono::seconds kHangUpGrace{5};
constexpr const char* kSession = "fil";

// ---------------------------------------------------------------- UTF-8

// Decodes one code point at `pos`; malformed bytes come out as U+FFFD one at a time.
char32_t DecodeUtf8(std::string_view text, std::size_t& pos) noexcept {
  const auto lead = static_cast<unsigned char>(text[pos++]);
  if (lead < 0x80) return lead;
  int extra = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : -1;
  if (extra < 0 || pos + static_cast<std::size_t>(extra) > text.size()) return U'\uFFFD';
  char32_t code = lead & (0x3F >> extra);
  for (int i = 0; i < extra; ++i) {
    const auto next = static_cast<unsigned char>(text[pos]);
    if ((next & 0xC0) != 0x80) return U'\uFFFD';
    code = (code << 6) | (next & 0x3F);
    ++pos;
  }
  return code;
}

void AppendUtf8(std::string& out, char32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

std::u32string DecodeAll(std::string_view text) {
  std::u32string out;
  for (std::size_t pos = 0; pos < text.size();) out += DecodeUtf8(text, pos);
  return out;
}

// The ranges terminals draw two cells wide; the program's own glyphs are all narrow.
bool IsWide(char32_t c) noexcept {
  return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF && c != 0x303F) ||
         (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
         (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
         (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x1F300 && c <= 0x1FAFF) ||
         (c >= 0x20000 && c <= 0x3FFFD);
}

// ---------------------------------------------------------------- SGR

// ANSI numbers colours blue-green-red from bit 2 down, the PC red-green-blue.
constexpr int AnsiToPc(int ansi) noexcept {
  const int low = ansi & 7;
  const int swapped = (low & 2) | ((low & 1) << 2) | ((low & 4) >> 2);
  return (ansi & 8) | swapped;
}

int IndexedColour(int index) noexcept {
  return index >= 0 && index < 16 ? AnsiToPc(index) : kUnmappedColour;
}

// Parameters of one SGR sequence: groups split by ';', sub-parameters by ':'.
using SgrGroups = std::vector<std::vector<int>>;

SgrGroups SplitSgr(std::string_view params) {
  SgrGroups groups(1, std::vector<int>(1, 0));
  for (char c : params) {
    if (c == ';') {
      groups.emplace_back(1, 0);
    } else if (c == ':') {
      groups.back().push_back(0);
    } else if (c >= '0' && c <= '9') {
      int& value = groups.back().back();
      if (value < 100000) value = value * 10 + (c - '0');
    }
  }
  return groups;
}

// Reads an extended colour (38/48/58) starting at groups[i]; advances i past it.
int ExtendedColour(const SgrGroups& groups, std::size_t& i) {
  std::vector<int> parameters;
  if (groups[i].size() > 1) {
    parameters.assign(groups[i].begin() + 1, groups[i].end());
  } else {
    const std::size_t wanted =
        i + 1 < groups.size() && groups[i + 1].front() == 2 ? 4 : 2;  // 2;r;g;b or 5;n
    for (std::size_t k = 0; k < wanted && i + 1 < groups.size(); ++k) {
      parameters.push_back(groups[++i].front());
    }
  }
  if (parameters.size() >= 2 && parameters[0] == 5) return IndexedColour(parameters[1]);
  return kUnmappedColour;
}

void ApplySgr(std::string_view params, Cell& pen) {
  const SgrGroups groups = SplitSgr(params);
  for (std::size_t i = 0; i < groups.size(); ++i) {
    const int code = groups[i].front();
    if (code == 0) {
      pen = Cell{};
    } else if (code == 1) {
      pen.bold = true;
    } else if (code == 22) {
      pen.bold = false;
    } else if (code == 4) {
      pen.underline = groups[i].size() < 2 || groups[i][1] != 0;
    } else if (code == 24) {
      pen.underline = false;
    } else if (code == 5 || code == 6) {
      pen.blink = true;
    } else if (code == 25) {
      pen.blink = false;
    } else if (code == 7) {
      pen.reverse = true;
    } else if (code == 27) {
      pen.reverse = false;
    } else if (code >= 30 && code <= 37) {
      pen.fg = AnsiToPc(code - 30);
    } else if (code >= 90 && code <= 97) {
      pen.fg = AnsiToPc(code - 90 + 8);
    } else if (code == 39) {
      pen.fg = kDefaultColour;
    } else if (code >= 40 && code <= 47) {
      pen.bg = AnsiToPc(code - 40);
    } else if (code >= 100 && code <= 107) {
      pen.bg = AnsiToPc(code - 100 + 8);
    } else if (code == 49) {
      pen.bg = kDefaultColour;
    } else if (code == 38) {
      pen.fg = ExtendedColour(groups, i);
    } else if (code == 48) {
      pen.bg = ExtendedColour(groups, i);
    } else if (code == 58) {
      ExtendedColour(groups, i);  // underline colour: consumed, not kept
    }
  }
}

char ColourDigit(int colour) noexcept {
  if (colour == kDefaultColour) return '.';
  if (colour < 0 || colour > 15) return '?';
  return "0123456789abcdef"[colour];
}

char AttributeLetter(const Cell& cell) noexcept {
  if (cell.blink) return 'K';
  if (cell.bold) return 'B';
  if (cell.reverse) return 'R';
  if (cell.underline) return 'U';
  return ' ';
}

// ---------------------------------------------------------------- processes

struct Pipe {
  int read = -1;
  int write = -1;
  Pipe() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "pipe");
    read = fds[0];
    write = fds[1];
  }
  ~Pipe() {
    CloseRead();
    CloseWrite();
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  void CloseRead() noexcept {
    if (read >= 0) close(read);
    read = -1;
  }
  void CloseWrite() noexcept {
    if (write >= 0) close(write);
    write = -1;
  }
};

std::vector<char*> CStrings(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (auto& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

struct RunResult {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs a tool to completion with the given environment and collects its output.
RunResult RunTool(std::vector<std::string> argv, std::vector<std::string> environment) {
  Pipe out;
  Pipe err;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out.write, 1);
  posix_spawn_file_actions_adddup2(&actions, err.write, 2);
  std::vector<char*> args = CStrings(argv);
  std::vector<char*> env = CStrings(environment);
  pid_t pid = -1;
  const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  RunResult result;
  if (spawned != 0) {
    result.err = "cannot start " + argv[0] + ": " + std::generic_category().message(spawned);
    return result;
  }
  out.CloseWrite();
  err.CloseWrite();
  std::array<pollfd, 2> fds{{{out.read, POLLIN, 0}, {err.read, POLLIN, 0}}};
  std::array<std::string*, 2> sinks{&result.out, &result.err};
  int open_count = 2;
  while (open_count > 0) {
    if (poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (std::size_t k = 0; k < fds.size(); ++k) {
      if (fds[k].fd < 0 || fds[k].revents == 0) continue;
      char buffer[8192];
      const ssize_t n = read(fds[k].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[k]->append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        fds[k].fd = -1;
        --open_count;
      }
    }
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

// The fields of /proc/<pid>/stat after the command name, which may hold blanks.
std::vector<std::string> ProcessStat(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  const auto close_paren = line.rfind(')');
  std::vector<std::string> fields;
  if (close_paren == std::string::npos) return fields;
  std::istringstream rest(line.substr(close_paren + 1));
  for (std::string field; rest >> field;) fields.push_back(field);
  return fields;
}

bool ProcessGone(pid_t pid) {
  if (kill(pid, 0) != 0 && errno == ESRCH) return true;
  const auto fields = ProcessStat(pid);
  return !fields.empty() && fields[0] == "Z";
}

// The status of an ended process its parent has not collected yet, from the
// kernel's record of it (the 52nd field of its stat line).
std::optional<int> ZombieExitStatus(pid_t pid) {
  const auto fields = ProcessStat(pid);
  constexpr std::size_t kExitCodeField = 52 - 3;  // fields counted from the state, the 3rd
  if (fields.size() <= kExitCodeField || fields[0] != "Z") return std::nullopt;
  const int status = std::atoi(fields[kExitCodeField].c_str());
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WEXITSTATUS(status);
}

// What the processes of a session are doing: the processor time they have
// used, in clock ticks, and whether one of them is running or in a wait that
// cannot be interrupted (a disk read, say).
struct Activity {
  long long ticks = 0;
  bool busy = false;
};

Activity SessionActivity(pid_t session) {
  // Fields of the stat line counted from the state, the 3rd.
  constexpr std::size_t kSessionField = 6 - 3, kUserTime = 14 - 3, kSystemTime = 15 - 3;
  Activity activity;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const auto fields = ProcessStat(std::atoi(name.c_str()));
    if (fields.size() <= kSystemTime || std::atoi(fields[kSessionField].c_str()) != session)
      continue;
    activity.ticks +=
        std::atoll(fields[kUserTime].c_str()) + std::atoll(fields[kSystemTime].c_str());
    activity.busy = activity.busy || fields[0] == "R" || fields[0] == "D";
  }
  return activity;
}

// Tells when the program has settled: its screen unchanged for kSettle while
// the processes of its terminal's session sleep and spend no processor time.
// Only a key could change that screen now, so waiting on for another is
// pointless.
class SettleWatch {
 public:
  explicit SettleWatch(pid_t session) : session_(session) {}

  bool Settled(const Screen& screen) {
    if (session_ <= 0) return false;
    const auto now = Clock::now();
    if (!last_ || !(*last_ == screen)) {
      last_ = screen;
      Restart(now);
      return false;
    }
    if (now - since_ < kSettle) return false;
    const Activity activity = SessionActivity(session_);
    if (!activity.busy && activity.ticks == ticks_) return true;
    Restart(now);
    return false;
  }

 private:
  void Restart(Clock::time_point now) {
    since_ = now;
    ticks_ = SessionActivity(session_).ticks;
  }

  pid_t session_;
  std::optional<Screen> last_;
  Clock::time_point since_;
  long long ticks_ = 0;
};

// tmux ends a command at an argument that ends in ';' unless it is escaped.
std::string ForTmux(std::string_view argument) {
  std::string out(argument);
  if (!out.empty() && out.back() == ';') out.insert(out.size() - 1, "\\");
  return out;
}

std::filesystem::path MakeTempDir(const char* prefix) {
  std::string pattern = std::string("/tmp/") + prefix + "XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) {
    throw std::system_error(errno, std::generic_category(), "mkdtemp " + pattern);
  }
  return pattern;
}

void RemoveUnlessFailed(const std::filesystem::path& path) {
  if (path.empty()) return;
  if (::testing::Test::HasFailure()) {
    std::fprintf(stderr, "kept for inspection: %s\n", path.c_str());
    return;
  }
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
}

std::string EnvOr(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : fallback;
}

std::string FormatMs(std::chrono::milliseconds ms) { return std::to_string(ms.count()) + " ms"; }

std::string WhyNotWaiting(bool already_failed, bool settled, std::chrono::milliseconds timeout) {
  if (already_failed) return "not waiting after an earlier failed wait";
  if (settled) {
    return "the screen settled on something else (unchanged for " + FormatMs(kSettle) +
           ", the program idle)";
  }
  return "timed out after " + FormatMs(timeout);
}

}  // namespace

// ---------------------------------------------------------------- Screen

Screen::Screen(int width, int height)
    : width_(width),
      height_(height),
      cells_(static_cast<std::size_t>(width > 0 && height > 0 ? width * height : 0)) {}

const Cell& Screen::At(int column, int row) const {
  if (column < 1 || column > width_ || row < 1 || row > height_) {
    throw std::out_of_range("no cell at column " + std::to_string(column) + ", row " +
                            std::to_string(row));
  }
  return cells_[static_cast<std::size_t>((row - 1) * width_ + (column - 1))];
}

Cell& Screen::At(int column, int row) {
  return const_cast<Cell&>(std::as_const(*this).At(column, row));
}

std::string Screen::Text(int column, int row, int length) const {
  std::string out;
  for (int c = column; c < column + length; ++c) {
    const char32_t ch = At(c, row).ch;
    if (ch != U'\0') AppendUtf8(out, ch);
  }
  return out;
}

std::string Screen::RowText(int row) const { return Text(1, row, width_); }

std::optional<Position> Screen::Find(std::string_view utf8) const {
  const std::u32string needle = DecodeAll(utf8);
  if (needle.empty()) return Position{};
  for (int row = 1; row <= height_; ++row) {
    std::u32string line;
    for (int column = 1; column <= width_; ++column) line += At(column, row).ch;
    const auto hit = line.find(needle);
    if (hit != std::u32string::npos) return Position{static_cast<int>(hit) + 1, row};
  }
  return std::nullopt;
}

std::string Screen::Dump() const {
  std::ostringstream out;
  out << "screen " << width_ << "x" << height_ << ", cursor at column " << cursor.column << ", row "
      << cursor.row << (cursor_visible ? "" : " (hidden)")
      << "; f/b: colour 0-f, '.' default, '?' other; a: K blink, B bold, R reverse, U underline\n";
  std::string ruler;
  for (int column = 1; column <= width_; ++column) ruler += static_cast<char>('0' + column % 10);
  out << "    " << ruler << "\n";
  for (int row = 1; row <= height_; ++row) {
    std::string fg, bg, attributes;
    bool plain = true;
    for (int column = 1; column <= width_; ++column) {
      const Cell& cell = At(column, row);
      fg += ColourDigit(cell.fg);
      bg += ColourDigit(cell.bg);
      attributes += AttributeLetter(cell);
      plain = plain && cell == Cell{};
    }
    out << (row < 10 ? " " : "") << row << " t|" << RowText(row) << "|\n";
    if (plain) continue;
    out << "   f|" << fg << "|\n   b|" << bg << "|\n";
    if (attributes.find_first_not_of(' ') != std::string::npos)
      out << "   a|" << attributes << "|\n";
  }
  return out.str();
}

Screen ParseCapture(std::string_view capture, int width, int height) {
  Screen screen(width, height);
  Cell pen;
  int row = 1;
  int column = 1;
  for (std::size_t pos = 0; pos < capture.size() && row <= height;) {
    const char byte = capture[pos];
    if (byte == '\n') {
      ++row;
      column = 1;
      ++pos;
    } else if (byte == '\x1b') {
      ++pos;
      if (pos < capture.size() && capture[pos] == '[') {
        const std::size_t start = ++pos;
        while (pos < capture.size() && (capture[pos] < 0x40 || capture[pos] > 0x7E)) ++pos;
        if (pos < capture.size() && capture[pos] == 'm') {
          ApplySgr(capture.substr(start, pos - start), pen);
        }
      }
      ++pos;
    } else {
      const char32_t ch = DecodeUtf8(capture, pos);
      if (column > width) continue;
      Cell& cell = screen.At(column, row);
      cell = pen;
      cell.ch = ch;
      ++column;
      if (IsWide(ch) && column <= width) {
        screen.At(column, row) = pen;
        screen.At(column, row).ch = U'\0';
        ++column;
      }
    }
  }
  return screen;
}

// ---------------------------------------------------------------- TempDir

TempDir::TempDir() : path_(MakeTempDir("fil-e2e-files-")) {}

TempDir::~TempDir() { RemoveUnlessFailed(path_); }

void TempDir::Write(std::string_view name, std::string_view bytes) const {
  std::ofstream file(PathOf(name), std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!file.flush()) ADD_FAILURE() << "cannot write " << PathOf(name);
}

std::string TempDir::Read(std::string_view name) const {
  std::ifstream file(PathOf(name), std::ios::binary);
  if (!file) {
    ADD_FAILURE() << "cannot read " << PathOf(name);
    return {};
  }
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

bool TempDir::Exists(std::string_view name) const {
  std::error_code ignored;
  return std::filesystem::exists(PathOf(name), ignored);
}

// ---------------------------------------------------------------- Terminal

Terminal::Terminal(Options options) {
  session_dir_ = MakeTempDir("fil-e2e-tty-");
  socket_ = session_dir_ / "tmux.sock";
  sanitizer_dir_ = session_dir_ / "sanitizer";
  std::filesystem::create_directory(sanitizer_dir_);
  directory_ = options.directory;
  if (directory_.empty()) {
    directory_ = session_dir_ / "work";
    std::filesystem::create_directory(directory_);
  }
  // The tmux server and through it the program get a small, fixed environment,
  // so nothing from the developer's shell (a printer setting, say) leaks in.
  tool_environment_ = {"PATH=" + EnvOr("PATH", "/usr/local/bin:/usr/bin:/bin"),
                       "HOME=" + EnvOr("HOME", "/tmp"), "LANG=C.UTF-8", "LC_ALL=C.UTF-8"};

  std::map<std::string, std::string> environment{
      {"ASAN_OPTIONS", "log_path=" + (sanitizer_dir_ / "asan").string() +
                           ":abort_on_error=0:detect_leaks=1:halt_on_error=1"},
      {"UBSAN_OPTIONS", "log_path=" + (sanitizer_dir_ / "ubsan").string() +
                            ":abort_on_error=0:halt_on_error=1:print_stacktrace=1"},
      {"LANG", "C.UTF-8"},
      {"LC_ALL", "C.UTF-8"}};
  for (const auto& [name, value] : options.environment) environment[name] = value;

  std::vector<std::string> command = options.command;
  if (command.empty()) command = {FIL_BINARY};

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
                                   kSession,
                                   "-x",
                                   std::to_string(options.width),
                                   "-y",
                                   std::to_string(options.height),
                                   "-c",
                                   directory_.string()};
  for (const auto& [name, value] : environment) {
    args.push_back("-e");
    args.push_back(ForTmux(name + "=" + value));
  }
  // Several arguments make tmux exec them directly; the shell then execs the
  // command itself, so the pane's process is the program.
  for (const char* part : {"/bin/sh", "-c", "exec \"$@\"", "sh"}) args.emplace_back(part);
  for (const auto& part : command) args.push_back(ForTmux(part));
  // If the test process dies without its destructors, the server and the
  // program go with it instead of waiting for input forever.
  const std::string watchdog = "while kill -0 " + std::to_string(getpid()) +
                               " 2>/dev/null; do sleep 1; done; tmux -S '" + socket_.string() +
                               "' kill-server";
  // A pane piped elsewhere is kept until tmux has read all of its output;
  // otherwise the last words of a program that ends at once can be lost.
  const std::string pipe = "exec cat >> '" + (session_dir_ / "output.raw").string() + "'";
  for (const char* part : {";", "pipe-pane", "-t", kSession}) args.emplace_back(part);
  args.push_back(pipe);
  for (const char* part :
       {";", "set", "-g", "-w", "window-size", "manual", ";", "run-shell", "-b"}) {
    args.emplace_back(part);
  }
  args.push_back(watchdog);
  args.insert(args.end(), {";", "display-message", "-p", "-t", kSession, "#{pane_pid}"});

  const ToolResult started = Tmux(std::move(args));
  started_ = started.status == 0;
  if (!started_) {
    timed_out_ = true;  // nothing to wait for
    return;
  }
  pid_ = static_cast<pid_t>(std::atoi(started.out.c_str()));
}

Terminal::~Terminal() {
  Shutdown();
  ExpectNoSanitizerReport();
  RemoveUnlessFailed(session_dir_);
}

Terminal::ToolResult Terminal::Tmux(std::vector<std::string> arguments) {
  std::vector<std::string> argv = {"tmux", "-S", socket_.string(), "-f", "/dev/null", "-u"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  const RunResult run = RunTool(std::move(argv), tool_environment_);
  if (run.status != 0) {
    std::string joined;
    for (const auto& a : arguments) joined += " " + a;
    ADD_FAILURE() << "tmux" << joined << "\nfailed with status " << run.status << ": " << run.err;
  }
  return {run.status, run.out, run.err};
}

void Terminal::Type(std::string_view text) {
  if (text.empty()) return;
  Tmux({"send-keys", "-t", kSession, "-l", "--", ForTmux(text)});
}

void Terminal::TypeLine(std::string_view text) {
  Type(text);
  Press("Enter");
}

void Terminal::Press(std::string_view key) {
  Tmux({"send-keys", "-t", kSession, "--", ForTmux(key)});
}

void Terminal::SendBytes(std::string_view bytes) {
  if (bytes.empty()) return;
  std::vector<std::string> args = {"send-keys", "-t", kSession, "-H"};
  for (unsigned char byte : bytes) {
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02x", byte);
    args.emplace_back(hex);
  }
  Tmux(std::move(args));
}

void Terminal::Resize(int width, int height) {
  Tmux(
      {"resize-window", "-t", kSession, "-x", std::to_string(width), "-y", std::to_string(height)});
}

void Terminal::Signal(int signal_number) {
  if (pid_ <= 0 || kill(pid_, signal_number) != 0) {
    ADD_FAILURE() << "cannot send signal " << signal_number << " to pid " << pid_;
  }
}

std::string Terminal::Query(std::string_view format) {
  std::string out = Tmux({"display-message", "-p", "-t", kSession, std::string(format)}).out;
  if (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

Terminal::Snapshot Terminal::Take() {
  // One tmux call, so the state line and the cells belong to the same moment.
  const ToolResult result =
      Tmux({"display-message", "-p", "-t", kSession,
            "#{pane_dead}|#{pane_dead_status}|#{pane_dead_signal}|#{cursor_x}|#{cursor_y}|"
            "#{pane_width}|#{pane_height}|#{cursor_flag}",
            ";", "capture-pane", "-p", "-e", "-N", "-t", kSession});
  const auto line_end = result.out.find('\n');
  std::array<std::string, 8> fields;
  if (result.status == 0 && line_end != std::string::npos) {
    std::istringstream meta(result.out.substr(0, line_end));
    for (auto& field : fields) std::getline(meta, field, '|');
  }
  const auto number = [&](std::size_t k) { return std::atoi(fields[k].c_str()); };
  const int width = fields[5].empty() ? 80 : number(5);
  const int height = fields[6].empty() ? 25 : number(6);
  Snapshot snapshot{ParseCapture(line_end == std::string::npos
                                     ? std::string_view{}
                                     : std::string_view(result.out).substr(line_end + 1),
                                 width, height),
                    std::nullopt};
  snapshot.screen.cursor = {number(3) + 1, number(4) + 1};
  snapshot.screen.cursor_visible = fields[7] != "0";
  if (result.status != 0) {
    snapshot.exit_status = -1;  // the failure is recorded already; stop waiting
  } else if (fields[0] == "1" && (!fields[1].empty() || !fields[2].empty())) {
    snapshot.exit_status = number(2) > 0 ? 128 + number(2) : number(1);
  } else if (fields[0] == "1" && pid_ > 0) {
    // tmux 3.3 closes a pane at the end of its output and sometimes never
    // collects the ended program, so its status is read from the kernel.
    snapshot.exit_status = ZombieExitStatus(pid_);
  }
  return snapshot;
}

Screen Terminal::Capture() { return Take().screen; }

Position Terminal::Cursor() { return Take().screen.cursor; }

std::optional<int> Terminal::ExitStatus() { return Take().exit_status; }

bool Terminal::StopWaitingEarly(std::chrono::milliseconds& timeout) {
  if (timed_out_) timeout = std::chrono::milliseconds{0};
  return timed_out_;
}

Screen Terminal::WaitFor(const std::function<bool(const Screen&)>& ready,
                         std::string_view description, std::chrono::milliseconds timeout) {
  const bool already_failed = StopWaitingEarly(timeout);
  const auto deadline = Clock::now() + timeout;
  SettleWatch settle(pid_);
  for (;;) {
    Snapshot snapshot = Take();
    if (ready(snapshot.screen)) return std::move(snapshot.screen);
    if (snapshot.exit_status) {
      ADD_FAILURE() << "the program ended (status " << *snapshot.exit_status
                    << ") while waiting for " << description << "\n"
                    << snapshot.screen.Dump();
      return std::move(snapshot.screen);
    }
    const bool settled = settle.Settled(snapshot.screen);
    if (settled || Clock::now() >= deadline) {
      ADD_FAILURE() << WhyNotWaiting(already_failed, settled, timeout) << " waiting for "
                    << description << "\n"
                    << snapshot.screen.Dump();
      timed_out_ = true;
      return std::move(snapshot.screen);
    }
    std::this_thread::sleep_for(kPollInterval);
  }
}

Screen Terminal::WaitForText(std::string_view text, std::chrono::milliseconds timeout) {
  return WaitFor([text](const Screen& screen) { return screen.Contains(text); },
                 "\"" + std::string(text) + "\" anywhere", timeout);
}

Screen Terminal::WaitForTextAt(std::string_view text, Position where,
                               std::chrono::milliseconds timeout) {
  const int length = static_cast<int>(DecodeAll(text).size());
  return WaitFor(
      [&](const Screen& screen) {
        return where.row >= 1 && where.row <= screen.Height() && where.column >= 1 &&
               where.column + length - 1 <= screen.Width() &&
               screen.Text(where.column, where.row, length) == text;
      },
      "\"" + std::string(text) + "\" at column " + std::to_string(where.column) + ", row " +
          std::to_string(where.row),
      timeout);
}

int Terminal::WaitForExit(std::chrono::milliseconds timeout) {
  const bool already_failed = StopWaitingEarly(timeout);
  const auto deadline = Clock::now() + timeout;
  SettleWatch settle(pid_);
  for (;;) {
    Snapshot snapshot = Take();
    if (snapshot.exit_status) return *snapshot.exit_status;
    const bool settled = settle.Settled(snapshot.screen);
    if (settled || Clock::now() >= deadline) {
      ADD_FAILURE() << WhyNotWaiting(already_failed, settled, timeout)
                    << " waiting for the program to end (pane "
                    << Query(
                           "dead #{pane_dead}, status #{pane_dead_status}, signal "
                           "#{pane_dead_signal}, pid #{pane_pid}")
                    << ")\n"
                    << snapshot.screen.Dump();
      timed_out_ = true;
      return -1;
    }
    std::this_thread::sleep_for(kPollInterval);
  }
}

std::string Terminal::RawOutput() const {
  // tmux hands the bytes to a copying process of its own, which may still be
  // writing them out just after the program has ended: read until the file
  // has stopped growing.
  auto read = [&] {
    std::ifstream file(session_dir_ / "output.raw", std::ios::binary);
    return std::string{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  };
  std::string bytes = read();
  for (const auto deadline = Clock::now() + std::chrono::seconds(2); Clock::now() < deadline;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::string again = read();
    if (again.size() == bytes.size()) break;
    bytes = std::move(again);
  }
  return bytes;
}

void Terminal::ExpectNoSanitizerReport() {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(sanitizer_dir_, error)) {
    const std::string name = entry.path().filename().string();
    if (std::find(reported_.begin(), reported_.end(), name) != reported_.end()) continue;
    reported_.push_back(name);
    std::ifstream file(entry.path(), std::ios::binary);
    std::string report{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    if (report.size() > 8000) report = report.substr(0, 8000) + "\n[...]";
    ADD_FAILURE() << "sanitizer report " << entry.path() << ":\n" << report;
  }
}

void Terminal::Shutdown() {
  if (!started_) return;
  started_ = false;
  const bool running = !Take().exit_status.has_value();
  // Killing the server hangs up the program's terminal, as closing a window does.
  RunTool({"tmux", "-S", socket_.string(), "kill-server"}, tool_environment_);
  if (!running || pid_ <= 0) return;
  const auto deadline = Clock::now() + kHangUpGrace;
  while (!ProcessGone(pid_)) {
    if (Clock::now() >= deadline) {
      ADD_FAILURE() << "the program (pid " << pid_ << ") ignored the hang-up; killing it";
      kill(pid_, SIGKILL);
      return;
    }
    std::this_thread::sleep_for(kPollInterval);
  }
}

}  // namespace fil::e2e
