// Saving (A) and deleting (D) under failing and dying system calls: every file
// operation of the two writes is failed with a full disk, an I/O error and a
// file too large, and the program is killed on entry to each of them, so
// before every step and after the one before. Whatever happens, the program
// ends with the right status and "tube.dat" is whole: the old file or the new
// one, byte for byte, never a mix, never missing.
//
// The faults come from strace's syscall tampering, narrowed to the paths of
// the two files (-P), so the sanitizer's own start-up calls are never hit and
// the call counts (when=N) count only calls on that file.

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <ostream>
#include <string>
#include <vector>

#include "tests/e2e/harness.h"

namespace fil::e2e {
namespace {

enum class Command { kAdd, kDelete };
enum class Target { kCrossReference, kWorkFile, kFolder };
// What "tube.dat" holds: its old bytes, or the result of the command.
enum class Content { kOld, kNew };

struct Step {
  const char* name;
  Command command;
  bool end_mark;      // the old file's data ends at a Ctrl-Z
  const char* calls;  // the system call, in strace's spelling
  Target target;
  int nth;              // which call on the target's path
  int io_error_status;  // the status when the call fails with EIO; 0: only killed here
  Content after_failure;
  Content after_kill;               // killed on entry to the call
  bool discards_work_file = false;  // a failure here leaves no work file behind
};

// In the order the program makes the calls. The lock is held on "tube.dat"
// itself and opened first; the look-up opens it second.
const Step kSteps[] = {
    // A: the merge writes the records at the end of the file, syncs, then
    // erases the work file.
    {"AddOpen", Command::kAdd, false, "openat", Target::kCrossReference, 3, 161, Content::kOld,
     Content::kOld},
    {"AddReadLastLineEnd", Command::kAdd, false, "pread64", Target::kCrossReference, 1, 161,
     Content::kOld, Content::kOld},
    {"AddRewriteRead", Command::kAdd, true, "pread64", Target::kCrossReference, 3, 161,
     Content::kOld, Content::kOld},
    {"AddWrite", Command::kAdd, false, "pwrite64", Target::kCrossReference, 1, 160, Content::kOld,
     Content::kOld},
    {"AddSync", Command::kAdd, false, "fsync", Target::kCrossReference, 1, 160, Content::kOld,
     Content::kNew},
    // Behind the data stand end marks that the new records overwrite: the
    // new file is built as the work file (its second write, after the
    // entries) and renamed over the old one.
    {"AddRewriteWrite", Command::kAdd, true, "write", Target::kWorkFile, 2, 160, Content::kOld,
     Content::kOld, true},
    {"AddRewriteSync", Command::kAdd, true, "fsync", Target::kWorkFile, 1, 160, Content::kOld,
     Content::kOld},
    {"AddRewriteRename", Command::kAdd, true, "rename", Target::kWorkFile, 1, 160, Content::kOld,
     Content::kOld},
    {"AddClose", Command::kAdd, false, "close", Target::kCrossReference, 2, 160, Content::kNew,
     Content::kNew},
    // The first unlink clears the name before the work file is made.
    {"AddEraseWorkFile", Command::kAdd, false, "unlink", Target::kWorkFile, 2, 160, Content::kNew,
     Content::kNew},
    {"AddUnlock", Command::kAdd, false, "close", Target::kCrossReference, 3, 0, Content::kNew,
     Content::kNew},

    // D: the kept records go to a work file made afresh, which is checked to
    // be the file written, given the old file's owner and permission bits,
    // synced and renamed over the old one; then the folder is synced.
    {"DeleteCreateWorkFile", Command::kDelete, false, "openat", Target::kWorkFile, 1, 161,
     Content::kOld, Content::kOld},
    {"DeleteRead", Command::kDelete, false, "read", Target::kCrossReference, 1, 161, Content::kOld,
     Content::kOld},
    {"DeleteWriteWorkFile", Command::kDelete, false, "write", Target::kWorkFile, 1, 160,
     Content::kOld, Content::kOld, true},
    {"DeleteCloseWorkFile", Command::kDelete, false, "close", Target::kWorkFile, 1, 160,
     Content::kOld, Content::kOld},
    {"DeleteCheckUnwritable", Command::kDelete, false, "faccessat2", Target::kCrossReference, 1,
     161, Content::kOld, Content::kOld},
    {"DeleteReopenWorkFile", Command::kDelete, false, "openat", Target::kWorkFile, 2, 161,
     Content::kOld, Content::kOld},
    {"DeleteTakeOwner", Command::kDelete, false, "fchown", Target::kWorkFile, 1, 160, Content::kOld,
     Content::kOld},
    {"DeleteCopyPermissions", Command::kDelete, false, "fchmod", Target::kWorkFile, 1, 160,
     Content::kOld, Content::kOld},
    {"DeleteSyncWorkFile", Command::kDelete, false, "fsync", Target::kWorkFile, 1, 160,
     Content::kOld, Content::kOld},
    // strace matches a rename by its first name only.
    {"DeleteRename", Command::kDelete, false, "rename", Target::kWorkFile, 1, 160, Content::kOld,
     Content::kOld},
    {"DeleteSyncFolder", Command::kDelete, false, "fsync", Target::kFolder, 1, 160, Content::kNew,
     Content::kNew},
    {"DeleteCloseFolder", Command::kDelete, false, "close", Target::kFolder, 1, 0, Content::kNew,
     Content::kNew},
};

struct Fault {
  const char* name;
  const char* inject;  // strace's action
  int status;          // 0: the step's EIO status
};

constexpr int kKilled = 128 + SIGKILL;
// A program stopped at every system call is slow on a busy machine.
constexpr std::chrono::seconds kTracedTimeout{30};
const Fault kFaults[] = {
    {"DiskFull", "error=ENOSPC", 101},
    {"IoError", "error=EIO", 0},
    {"FileTooLarge", "error=EFBIG", 101},
    {"Killed", "signal=SIGKILL", kKilled},
};

struct Case {
  Step step;
  Fault fault;
};

std::vector<Case> AllCases() {
  std::vector<Case> cases;
  for (const Step& step : kSteps) {
    for (const Fault& fault : kFaults) {
      const bool killed = fault.status == kKilled;
      if (step.io_error_status != 0 || killed) cases.push_back({step, fault});
    }
  }
  return cases;
}

const std::string kData = "6L6       5881\r\n12AX7     ECC83\r\n6L6       KT66\r\n";
const std::string kEndMark = "\x1a\x1a";
const std::string kAdded = "6SN7      ECC82\r\n";
const std::string kKept = "12AX7     ECC83\r\n";

std::vector<std::string> PathsOf(Target target, const TempDir& work) {
  switch (target) {
    case Target::kCrossReference:
      // strace adds the full path of a file that exists.
      return {"-P", "tube.dat"};
    case Target::kWorkFile:
      // Not there yet: name calls use the plain name, descriptor calls the full path.
      return {"-P", "temp.tub", "-P", work.PathOf("temp.tub").string()};
    case Target::kFolder:
      return {"-P", work.Path().string()};
  }
  return {};
}

void PrintTo(const Case& c, std::ostream* out) {
  *out << c.step.name << ": " << c.step.calls << " #" << c.step.nth << ", " << c.fault.inject;
}

class FaultTest : public ::testing::TestWithParam<Case> {};

TEST_P(FaultTest, EndsWithItsStatusAndLeavesTheFileWhole) {
  const Step& step = GetParam().step;
  const Fault& fault = GetParam().fault;
  const bool killed = fault.status == kKilled;
  const int status = fault.status != 0 ? fault.status : step.io_error_status;

  const std::string end_mark = step.end_mark ? kEndMark : "";
  const std::string old_file = kData + end_mark;
  // End marks alone give way to the new records.
  const std::string new_file = step.command == Command::kAdd ? kData + kAdded : kKept;
  const Content left = killed ? step.after_kill : step.after_failure;
  const std::string& expected = left == Content::kOld ? old_file : new_file;

  TempDir work;
  work.Write("tube.dat", old_file);
  const std::string calls = step.calls;
  const std::string inject = calls + ":" + fault.inject + ":when=" + std::to_string(step.nth);
  // Not --seccomp-bpf: it would be faster, but it loses some signal injections.
  std::vector<std::string> command = {"strace",         "-o", "/dev/null",       "-e",
                                      "trace=" + calls, "-e", "inject=" + inject};
  for (std::string& argument : PathsOf(step.target, work)) command.push_back(std::move(argument));
  command.insert(command.end(), {"--", FIL_BINARY});
  // The leak checker stops the program with ptrace of its own at exit, which
  // a traced program cannot do.
  Terminal term({.command = command,
                 .directory = work.Path(),
                 .environment = {{"LSAN_OPTIONS", "detect_leaks=0"}}});

  term.WaitForTextAt("PRESS RETURN", {35, 23}, kTracedTimeout);
  term.TypeLine("");
  term.WaitForTextAt("Menu Selection :", {20, 17}, kTracedTimeout);
  if (step.command == Command::kAdd) {
    term.TypeLine("a");
    term.WaitForTextAt("Tube Number :", {5, 5}, kTracedTimeout);
    for (const char* line : {"6sn7", "ecc82", "*", "Y"}) term.TypeLine(line);
  } else {
    term.TypeLine("d");
    term.WaitForTextAt("Tube Number :", {1, 1}, kTracedTimeout);
    for (const char* line : {"6l6", "Y"}) term.TypeLine(line);
  }

  EXPECT_EQ(term.WaitForExit(kTracedTimeout), status);
  if (!killed) {
    const std::string report = "Runtime error " + std::to_string(status) + " at ";
    EXPECT_TRUE(term.Capture().Contains(report)) << term.Capture().Dump();
    // A failure after the rename cannot undo it: the report says what was
    // done, on the screen the user returns to.
    if (step.command == Command::kDelete && left == Content::kNew) {
      EXPECT_TRUE(term.Capture().Contains("tube.dat: the records are deleted, but it may not"))
          << term.Capture().Dump();
    }
  }
  ASSERT_TRUE(work.Exists("tube.dat"));
  EXPECT_EQ(work.Read("tube.dat"), expected);
  if (step.discards_work_file && !killed) {
    EXPECT_FALSE(work.Exists("temp.tub"));
  }
}

std::string CaseName(const ::testing::TestParamInfo<Case>& param) {
  return std::string(param.param.step.name) + "_" + param.param.fault.name;
}

INSTANTIATE_TEST_SUITE_P(AddAndDelete, FaultTest, ::testing::ValuesIn(AllCases()), CaseName);

}  // namespace
}  // namespace fil::e2e
