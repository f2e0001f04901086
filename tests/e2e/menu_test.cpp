// The menu prompt, the ways out of the program and a terminal that starts
// too small, driven through a real terminal.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "tests/e2e/conversation.h"
#include "tests/e2e/expected_screens.h"
#include "tests/e2e/harness.h"
#include "tests/support/wait.h"

namespace fil::e2e {
namespace {

// What the program sends last when it gives the terminal back (TERM is
// tmux-256color): attributes off, cursor shown, alternate screen left.
constexpr std::string_view kLeave = "\x1b[m\x0f\x1b[34h\x1b[?25h\x1b[?1049l";

// What the program wrote after giving the terminal back, line ends dropped:
// polled until it begins with `expected`, since the record completes shortly
// after the program has ended. Null when the terminal was never given back.
std::optional<std::string> AfterLeave(Terminal& term, std::string_view expected) {
  std::optional<std::string> after;
  testing::WaitUntil(
      [&] {
        const std::string raw = term.RawOutput();
        const auto leave = raw.rfind(kLeave);
        if (leave == std::string::npos) return false;
        after = raw.substr(leave + kLeave.size());
        std::erase_if(*after, [](char c) { return c == '\r' || c == '\n'; });
        return after->starts_with(expected);
      },
      kDefaultTimeout);
  return after;
}

// The program runs under a shell that notes the terminal's modes before it
// starts and after it has ended. The shell outlives a Ctrl-C meant for the
// program, and no signal leaves a core file behind.
constexpr char kModesNoted[] =
    "trap : INT; ulimit -c 0; stty -g > modes.before; \"$0\"; status=$?; "
    "stty -g > modes.after; exit $status";

// The program, once it runs: by then the shell's only child.
pid_t ProgramUnder(pid_t shell) {
  std::optional<pid_t> pid;
  if (!testing::WaitUntil([&] { return (pid = testing::FirstChild(shell)).has_value(); },
                          kDefaultTimeout)) {
    ADD_FAILURE() << "the program did not start under the shell";
    return -1;
  }
  return *pid;
}

TEST(MenuSelection, RunsNothingUnlessTheSelectionIsExactlyAMenuLetter) {
  // Caps Lock is on at the prompt, so what arrives has each letter's case
  // turned. The empty line comes first: only the menu drawn after it differs
  // from the one before (its blanks are cleared white, not blinking red), so
  // the wait cannot pass before the line was read.
  struct Case {
    const char* typed;
    const char* arrives;
  };
  const Case cases[] = {
      {"", ""},     {"A", "a"},     {"a ", "A "}, {" a", " A"},
      {"ab", "AB"}, {"add", "ADD"}, {"x ", "X "}, {"xA", "Xa"},
  };
  const ExpectedPictures expected = DrawExpectedPictures();
  Terminal term;
  ReachMenu(term);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("typed \"") + c.typed + "\"");
    term.Type(c.typed);
    if (*c.arrives != '\0') term.WaitForTextAt(c.arrives, {36, 17});
    term.Press("Enter");
    WaitForPicture(term, expected.menu_again, {36, 17}, "the menu drawn again");
  }
  // Every line was read at the prompt: had one run a command, this one would
  // have gone to it instead.
  term.TypeLine("x");
  EXPECT_EQ(term.WaitForExit(), 0);
}

// A terminal that hangs up takes its modes with it, so that way out is not
// among these; HangingUpTheTerminalEndsTheProgram covers it.
TEST(Endings, EachWayOutEndsWithItsStatusAndGivesTheTerminalBack) {
  using Act = std::function<void(Terminal&, pid_t)>;
  const auto send = [](int signal_number) {
    return [signal_number](Terminal&, pid_t program) { ::kill(program, signal_number); };
  };
  struct Case {
    std::string name;
    Act act;
    int status;
    const char* after;  // what the program writes once the terminal is given back
    const char* lpt1 = "/dev/null";
    // The sanitizer reports these itself when they are sent; here they must
    // take their own course.
    bool sanitizer_handles = false;
  };
  const Case cases[] = {
      {"X", [](Terminal& t, pid_t) { t.TypeLine("x"); }, 0, ""},
      {"Ctrl-C at the menu", [](Terminal& t, pid_t) { t.Press("C-c"); }, 255, "^C"},
      {"Ctrl-C in a command",
       [](Terminal& t, pid_t) {
         t.TypeLine("c");
         t.WaitForTextAt("Tube Number :", {1, 1});
         t.Type("6l");
         t.WaitForTextAt("6L", {14, 1});
         t.Press("C-c");
       },
       255, "^C"},
      {"SIGTERM", send(SIGTERM), 255, ""},
      {"SIGHUP", send(SIGHUP), 255, ""},
      // A printer nobody serves: the first screen output meets the failure.
      {"fatal I/O error", nullptr, 152, "Runtime error 152 at ", "lp0"},
      // The signals the program does not handle itself end it as they always
      // do, but only after the terminal is given back: every one of them.
      {"SIGSEGV", send(SIGSEGV), 128 + SIGSEGV, "", "/dev/null", true},
      {"SIGBUS", send(SIGBUS), 128 + SIGBUS, "", "/dev/null", true},
      {"SIGFPE", send(SIGFPE), 128 + SIGFPE, "", "/dev/null", true},
      {"SIGILL", send(SIGILL), 128 + SIGILL, ""},
      {"SIGABRT", send(SIGABRT), 128 + SIGABRT, ""},
      {"SIGQUIT", send(SIGQUIT), 128 + SIGQUIT, ""},
      {"SIGTRAP", send(SIGTRAP), 128 + SIGTRAP, ""},
      {"SIGSYS", send(SIGSYS), 128 + SIGSYS, ""},
      {"SIGUSR1", send(SIGUSR1), 128 + SIGUSR1, ""},
      {"SIGUSR2", send(SIGUSR2), 128 + SIGUSR2, ""},
      {"SIGALRM", send(SIGALRM), 128 + SIGALRM, ""},
      {"SIGIO", send(SIGIO), 128 + SIGIO, ""},
      {"SIGXCPU", send(SIGXCPU), 128 + SIGXCPU, ""},
      {"SIGVTALRM", send(SIGVTALRM), 128 + SIGVTALRM, ""},
      {"SIGPROF", send(SIGPROF), 128 + SIGPROF, ""},
      {"SIGSTKFLT", send(SIGSTKFLT), 128 + SIGSTKFLT, ""},
      {"SIGPWR", send(SIGPWR), 128 + SIGPWR, ""},
      {"the first real-time signal", send(SIGRTMIN), 128 + SIGRTMIN, ""},
      {"a real-time signal", send(SIGRTMIN + 3), 128 + SIGRTMIN + 3, ""},
      {"the last real-time signal", send(SIGRTMAX), 128 + SIGRTMAX, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir work;
    ASSERT_EQ(::mkfifo(work.PathOf("lp0").c_str(), 0600), 0);
    Terminal term(
        {.command = {"/bin/sh", "-c", kModesNoted, FIL_BINARY},
         .directory = work.Path(),
         .environment =
             c.sanitizer_handles
                 ? std::map<std::string,
                            std::string>{{"LPT1", c.lpt1},
                                         {"ASAN_OPTIONS",
                                          "handle_segv=0:handle_sigbus=0:handle_sigfpe=0"}}
                 : std::map<std::string, std::string>{{"LPT1", c.lpt1}}});
    if (c.act) {
      ReachMenu(term);
      ASSERT_EQ(term.Query("#{alternate_on}"), "1");
      c.act(term, ProgramUnder(term.Pid()));
    }
    const int status = term.WaitForExit();
    EXPECT_EQ(status, c.status);
    if (status < 0) continue;  // still running: nothing to compare yet
    EXPECT_EQ(term.Query("#{alternate_on}"), "0");
    EXPECT_EQ(work.Read("modes.after"), work.Read("modes.before"));
    const std::optional<std::string> after = AfterLeave(term, c.after);
    if (!after) {
      ADD_FAILURE() << "the terminal was never given back";
      continue;
    }
    EXPECT_TRUE(after->starts_with(c.after)) << *after;
    // The screen the user returns to holds only what came after.
    const Screen screen = term.Capture();
    std::string shown;
    for (int row = 1; row <= screen.Height(); ++row) {
      const std::string text = screen.RowText(row);
      shown += text.substr(0, text.find_last_not_of(' ') + 1);
    }
    EXPECT_EQ(shown, *after);
  }
}

TEST(Endings, HangingUpTheTerminalEndsTheProgram) {
  // The harness hangs the terminal up when a session ends and fails the test
  // if the program outlives that; the next line read meets end of input.
  const std::function<void(Terminal&)> states[] = {
      [](Terminal&) {},
      [](Terminal& t) {
        t.TypeLine("c");
        t.WaitForTextAt("Tube Number :", {1, 1});
      },
  };
  for (const auto& reach : states) {
    Terminal term;
    ReachMenu(term);
    reach(term);
  }
}

TEST(SmallTerminal, ShowsWhatFitsWithANoticeAndRepaintsEverythingWhenGrown) {
  const ExpectedPictures expected = DrawExpectedPictures();
  Terminal term({.width = 60, .height = 20});
  // The opening screen waits for a line on row 24, so rows 5 to 24 show, and
  // the notice stands on the first row, away from the row typed on.
  Screen screen = term.WaitForTextAt("PRESS RETURN", {35, 19});
  EXPECT_TRUE(ShowsText(screen, {1, 1}, " Filamentarium needs 80x25 ", 15, 4));
  EXPECT_EQ(screen.Text(1, 20, 60), std::string(60, ' '));
  EXPECT_EQ(screen.cursor, (Position{1, 20}));

  // From the first key on, the rows from the top show, without the notice.
  term.Press("Enter");
  WaitForPicture(term, expected.menu, {36, 17}, "the menu's top left", 60, 20);

  term.Resize(80, 25);
  WaitForPicture(term, expected.menu, {36, 17}, "the whole menu");
  term.TypeLine("x");
  EXPECT_EQ(term.WaitForExit(), 0);
}

// At 80x24, the most common default window, every row the user types on,
// and what is typed there, stays in view.
TEST(SmallTerminal, At80x24WhatIsTypedStaysInView) {
  constexpr int kRed = 4, kYellow = 14, kWhite = 15;
  const ExpectedPictures expected = DrawExpectedPictures();
  TempDir work;
  work.Write("tube.dat", "12AX7     ECC83\r\n12AX7     7025\r\n");
  Terminal term({.directory = work.Path(), .width = 80, .height = 24});
  Screen screen = term.WaitForTextAt("PRESS RETURN", {35, 23});
  EXPECT_TRUE(ShowsText(screen, {1, 1}, " Filamentarium needs 80x25 ", 15, 4));
  EXPECT_EQ(screen.cursor, (Position{1, 24}));
  term.Type("ab");
  screen = term.WaitForTextAt("ab", {1, 24});
  EXPECT_TRUE(ShowsText(screen, {1, 24}, "ab", kRed, 0, true));
  EXPECT_FALSE(screen.Contains("needs 80x25"));
  term.Press("Enter");
  WaitForPicture(term, expected.menu, {36, 17}, "the menu", kColumns, 24);

  term.TypeLine("c");
  term.WaitFor([](const Screen& s) { return s.cursor == Position{14, 1}; }, "the tube prompt");
  term.TypeLine("12ax7");
  screen = term.WaitFor(
      [](const Screen& s) {
        return s.cursor == Position{1, 24} && s.Text(35, 23, 12) == "PRESS RETURN";
      },
      "the pause after the listing");
  EXPECT_TRUE(ShowsText(screen, {1, 1}, "Tube Number :12AX7", kWhite, 0));
  EXPECT_TRUE(ShowsText(screen, {1, 4}, "Substitute : ECC83", kYellow, 0));
  EXPECT_TRUE(ShowsText(screen, {1, 5}, "Substitute : 7025", kYellow, 0));
  // Caps Lock is on in a command: "xy" arrives as XY.
  term.Type("xy");
  screen = term.WaitForTextAt("XY", {1, 24});
  EXPECT_TRUE(ShowsText(screen, {1, 24}, "XY", kRed, 0, true));
  term.Press("Enter");
  term.WaitFor(AtMenuPrompt, "the menu prompt");
  term.TypeLine("x");
  EXPECT_EQ(term.WaitForExit(), 0);
}

}  // namespace
}  // namespace fil::e2e
