#pragma once

// End-to-end harness: runs a program in a private tmux server, types keys into
// it and reads its screen back as cells with PC colours.
//
//   TempDir work;
//   work.Write("tube.dat", "6L6       5881\r\n");
//   Terminal term({.directory = work.Path()});
//   Screen screen = term.WaitForText("PRESS RETURN");
//   EXPECT_EQ(screen.At(35, 23).fg, 4);
//   term.TypeLine("X");
//   EXPECT_EQ(term.WaitForExit(), 0);
//
// Columns and rows count from 1, as on the console. Every wait records a
// GoogleTest failure with a dump of the screen when it times out. It fails at
// once when the program has ended, or when the screen has settled on
// something else: unchanged for kSettle while the program sleeps and spends
// no processor time. After one such failure a session stops waiting, so a
// broken run fails fast instead of waiting at every later step.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fil::e2e {

// Generous: the program runs under AddressSanitizer, maybe on two busy cores.
inline constexpr std::chrono::milliseconds kDefaultTimeout{10'000};
// Longer than the program ever waits on its own with the screen unchanged
// (two seconds for another copy to let go of the folder lock).
inline constexpr std::chrono::milliseconds kSettle{3'000};

// Colour values of a cell besides the PC colours 0 to 15.
inline constexpr int kDefaultColour = -1;   // no colour set: the terminal's own
inline constexpr int kUnmappedColour = -2;  // a 256-colour index above 15 or an RGB colour

struct Cell {
  char32_t ch = U' ';  // a wide character's right half holds U'\0'
  int fg = kDefaultColour;
  int bg = kDefaultColour;
  bool bold = false;
  bool blink = false;
  bool reverse = false;
  bool underline = false;

  bool operator==(const Cell&) const = default;
};

struct Position {
  int column = 1;
  int row = 1;

  bool operator==(const Position&) const = default;
};

// One capture of the terminal. Cells the program never wrote, or only erased,
// read as blanks in default colours: the terminal description promises no
// background-colour erase, so that is all a program may rely on there.
class Screen {
 public:
  Screen(int width, int height);

  int Width() const noexcept { return width_; }
  int Height() const noexcept { return height_; }
  const Cell& At(int column, int row) const;
  Cell& At(int column, int row);

  // The whole row, trailing blanks included, as UTF-8.
  std::string RowText(int row) const;
  // `length` cells from (column, row) as UTF-8.
  std::string Text(int column, int row, int length) const;
  std::optional<Position> Find(std::string_view utf8) const;
  bool Contains(std::string_view utf8) const { return Find(utf8).has_value(); }

  // Text, colours and attributes of every row, for failure messages.
  std::string Dump() const;

  Position cursor;
  // tmux hides the cursor of a pane whose program has ended.
  bool cursor_visible = true;

  bool operator==(const Screen&) const = default;

 private:
  int width_;
  int height_;
  std::vector<Cell> cells_;
};

// Turns `tmux capture-pane -p -e -N` output into cells: ANSI colours become PC
// colours (red and blue bits swapped; 90-97, 100-107 and 256-colour 8-15 are
// the bright eight).
Screen ParseCapture(std::string_view capture, int width, int height);

// A private directory under /tmp, removed afterwards unless the test failed.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& Path() const noexcept { return path_; }
  std::filesystem::path PathOf(std::string_view name) const { return path_ / name; }
  // Exact bytes, no line-end translation.
  void Write(std::string_view name, std::string_view bytes) const;
  std::string Read(std::string_view name) const;
  bool Exists(std::string_view name) const;

 private:
  std::filesystem::path path_;
};

// Members default to {} so designated initializers may leave any of them out.
struct Options {
  // Empty: the program under test (FIL_BINARY), with no arguments.
  std::vector<std::string> command{};
  // Empty: a private directory of the session.
  std::filesystem::path directory{};
  int width = 80;
  int height = 25;
  // Added to (and overriding) the program's environment, which is otherwise
  // only PATH, HOME, LANG=C.UTF-8, LC_ALL=C.UTF-8, TERM=tmux-256color, the
  // sanitizer options and tmux's own variables.
  std::map<std::string, std::string> environment{};
};

// The program running in a terminal of its own. The destructor ends it (the
// terminal hangs up), waits for it and fails the test if a sanitizer report
// was written.
class Terminal {
 public:
  explicit Terminal(Options options = {});
  ~Terminal();
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  const std::filesystem::path& Directory() const noexcept { return directory_; }
  pid_t Pid() const noexcept { return pid_; }

  // Literal text, UTF-8 as typed on a UTF-8 keyboard.
  void Type(std::string_view text);
  // Text followed by Enter.
  void TypeLine(std::string_view text);
  // One key by its tmux name: "Enter", "Escape", "BSpace", "C-c", "Up", "F1"...
  void Press(std::string_view key);
  // Raw bytes, exactly as given, as if the terminal had sent them.
  void SendBytes(std::string_view bytes);

  void Resize(int width, int height);
  void Signal(int signal_number);

  Screen Capture();
  Position Cursor();
  // A tmux format such as "#{alternate_on}", expanded for the program's pane.
  std::string Query(std::string_view format);

  // Polls about every 20 ms until `ready` holds and returns that screen. On
  // timeout, when the program ends first or when the screen has settled on
  // something else, records a failure with the screen and returns the last
  // capture.
  Screen WaitFor(const std::function<bool(const Screen&)>& ready, std::string_view description,
                 std::chrono::milliseconds timeout = kDefaultTimeout);
  Screen WaitForText(std::string_view text, std::chrono::milliseconds timeout = kDefaultTimeout);
  Screen WaitForTextAt(std::string_view text, Position where,
                       std::chrono::milliseconds timeout = kDefaultTimeout);

  // The exit status, 128 + the signal number if a signal ended the program,
  // or -1 after recording a failure (a timeout, or a program that has settled
  // on a screen and waits). The final screen stays readable.
  int WaitForExit(std::chrono::milliseconds timeout = kDefaultTimeout);
  std::optional<int> ExitStatus();

  // Every byte the program has written to its terminal so far, as tmux passed
  // it on; complete shortly after the program has ended.
  std::string RawOutput() const;

  // Records a failure for each sanitizer report written so far.
  void ExpectNoSanitizerReport();

 private:
  struct Snapshot {
    Screen screen;
    std::optional<int> exit_status;
  };
  struct ToolResult {
    int status = -1;
    std::string out;
    std::string err;
  };

  ToolResult Tmux(std::vector<std::string> arguments);
  Snapshot Take();
  bool StopWaitingEarly(std::chrono::milliseconds& timeout);
  void Shutdown();

  std::filesystem::path session_dir_;
  std::filesystem::path socket_;
  std::filesystem::path sanitizer_dir_;
  std::filesystem::path directory_;
  std::vector<std::string> tool_environment_;
  std::vector<std::string> reported_;
  pid_t pid_ = -1;
  bool started_ = false;
  bool timed_out_ = false;
};

}  // namespace fil::e2e
