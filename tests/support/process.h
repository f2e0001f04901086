#pragma once

// Runs the programs that tests and the benchmark start, and reads what the
// kernel says of running processes.

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace fil::testing {

struct ProcessRequest {
  std::vector<std::string> argv{};  // argv[0] is looked up in PATH
  std::string input{};              // all of its standard input
  // Empty: the caller's.
  std::filesystem::path directory{};
  // NAME=value each; none: the caller's environment.
  std::optional<std::vector<std::string>> environment{};
  // Where the standard output goes; empty: into ProcessResult::out.
  std::filesystem::path output{};
  // The standard output is a terminal in raw mode instead, and what reaches
  // it, byte for byte, goes into ProcessResult::out.
  bool output_on_terminal = false;
};

struct ProcessResult {
  int status = -1;  // the exit status, 128 + the signal that ended it, or -1: never started
  std::string out;
  std::string err;        // or why it could not start
  long peak_rss_kib = 0;  // the kernel's account of its largest resident set
};

// Runs a program to its end.
ProcessResult RunProcess(const ProcessRequest& request);

// A program that runs beside the caller, which writes to its standard input
// and reads its standard output through pipes. Its standard error goes to
// `error_file`, or to the caller's when that is empty. The destructor closes
// both pipes and waits for it.
class ChildProcess {
 public:
  explicit ChildProcess(const std::vector<std::string>& argv,
                        const std::filesystem::path& error_file = {});
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  int input() const noexcept { return input_; }
  int output() const noexcept { return output_; }
  pid_t pid() const noexcept { return pid_; }
  // Waits for its end: the exit status, or 128 + the signal that ended it.
  int Wait();
  // Closes both pipes now: the program reads the end of its input, and its
  // next write fails.
  void ClosePipes() noexcept;

 private:
  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
};

// The fields of /proc/PID/stat from the state (the 3rd) on; empty when the
// process is gone.
std::vector<std::string> ProcessStat(pid_t pid);

// Gone, or ended and waiting for its parent to collect it.
bool ProcessGone(pid_t pid);

// The exit status (128 + the signal) of an ended process not yet collected.
std::optional<int> ZombieExitStatus(pid_t pid);

// The processor time the processes of a session have used, in clock ticks,
// and whether one of them is running or in a wait that cannot be
// interrupted (a disk read, say).
struct Activity {
  long long ticks = 0;
  bool busy = false;
};
Activity SessionActivity(pid_t session);

// What the process sleeps in, by the kernel's name ("hrtimer_nanosleep", say).
std::string WaitChannel(pid_t pid);

// The first child of a process (a shell's program, or strace's), if it has
// one yet.
std::optional<pid_t> FirstChild(pid_t parent);

// Whether one of the process's descriptors is open on the file at `path`.
bool HoldsOpen(pid_t pid, const std::filesystem::path& path);

}  // namespace fil::testing
