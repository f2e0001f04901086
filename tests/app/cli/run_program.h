#pragma once

// The subcommands run as a shell runs them: the real binary, a plain
// process with no terminal, small files in a fresh folder.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace fil {

using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

using Outcome = testing::ProcessResult;

// Runs the program with `args`, `input` on its standard input; with
// `in_dir`, as if started in `dir` (-C), else in the test's own folder. With
// `standard_output`, that file is the standard output, and it is not read;
// with `on_terminal`, the standard output is a terminal. `wrapper` (a command
// such as prlimit or strace) runs the program.
inline Outcome RunProgram(const TempDir& dir, std::vector<std::string> args,
                          const std::string& input = {}, bool in_dir = true,
                          const std::filesystem::path& standard_output = {},
                          const std::vector<std::string>& wrapper = {}, bool on_terminal = false) {
  if (in_dir) args.insert(args.begin(), {"-C", dir.Path().string()});
  args.insert(args.begin(), FIL_BINARY);
  args.insert(args.begin(), wrapper.begin(), wrapper.end());
  return testing::RunProcess({.argv = std::move(args),
                              .input = input,
                              .output = standard_output,
                              .output_on_terminal = on_terminal});
}

// A run of the program and what it must give: its status, and its standard
// output and error exactly.
struct ExpectedRun {
  std::vector<std::string> args;
  int status;
  std::string out;
  std::string err;
};

// Runs `expected.args` in `dir` and checks what came of it; returns the
// arguments as the failure messages name them, for the caller's own checks.
inline std::string CheckRun(const TempDir& dir, const ExpectedRun& expected) {
  const Outcome got = RunProgram(dir, expected.args);
  const std::string what = ::testing::PrintToString(expected.args).substr(0, 80);
  EXPECT_EQ(got.status, expected.status) << what << got.err;
  EXPECT_EQ(got.out, expected.out) << what;
  EXPECT_EQ(got.err, expected.err) << what;
  return what;
}

inline const std::string kData =
    "12AX7     ECC83\r\n6L6       KT66\r\n12AX7     7025\r\n6V6       6F6\r\n6L6       5881\r\n";

// Replaces each "@" in `text` with `path`.
inline std::string At(std::string text, const std::string& path) {
  for (std::size_t at; (at = text.find('@')) != std::string::npos;) text.replace(at, 1, path);
  return text;
}

}  // namespace fil
