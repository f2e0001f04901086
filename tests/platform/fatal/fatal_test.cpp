#include "platform/fatal/fatal.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <regex>

namespace fil {
namespace {

// Death tests match what the child wrote to its standard error; the report
// goes to the standard output, so the child sends that there too.
void StdoutToStderr() {
  std::fflush(stdout);
  ::dup2(STDERR_FILENO, STDOUT_FILENO);
}

void PrintHook() { std::fputs("terminal given back\n", stdout); }

void FailingHook() { FatalIoError(160); }

TEST(FatalReport, HasCodeAndLocationInFixedForm) {
  const std::source_location here = std::source_location::current();
  const std::string report = FatalReport(2, here);
  std::smatch parts;
  ASSERT_TRUE(std::regex_match(report, parts,
                               std::regex("Runtime error 002 at ([0-9A-F]{4}):([0-9A-F]{4})\\.")))
      << report;
  EXPECT_EQ(std::stoul(parts[2].str(), nullptr, 16), here.line());

  // Same file, same first half; a three-digit code keeps its digits.
  const std::string other = FatalReport(160, std::source_location::current());
  EXPECT_EQ(other.substr(0, 18), "Runtime error 160 ");
  EXPECT_EQ(other.substr(21, 4), parts[1].str());
}

TEST(FatalIoErrorDeathTest, ReportsAfterTheHookAndExitsWithTheCode) {
  EXPECT_EXIT(
      {
        StdoutToStderr();
        SetShutdownHook(PrintHook);
        FatalIoError(2);
      },
      ::testing::ExitedWithCode(2),
      "^terminal given back\nRuntime error 002 at [0-9A-F]{4}:[0-9A-F]{4}\\.\r\n$");
}

TEST(FatalIoErrorDeathTest, GivesTheReasonOnTheStandardErrorAfterTheReport) {
  EXPECT_EXIT(
      {
        StdoutToStderr();
        SetShutdownHook(PrintHook);
        FatalIoError(152, "LPT1 is not set");
      },
      ::testing::ExitedWithCode(152),
      "^terminal given back\nRuntime error 152 at [0-9A-F]{4}:[0-9A-F]{4}\\.\r\n"
      "filamentarium: LPT1 is not set\n$");
}

TEST(FatalIoErrorDeathTest, FailureInsideTheHookEndsTheProgram) {
  EXPECT_EXIT(
      {
        StdoutToStderr();
        SetShutdownHook(FailingHook);
        FatalIoError(101);
      },
      ::testing::ExitedWithCode(160), "^Runtime error 160 at [0-9A-F]{4}:[0-9A-F]{4}\\.\r\n$");
}

TEST(EndProgramDeathTest, RunsTheHookAndExitsWithTheStatusSilently) {
  EXPECT_EXIT(
      {
        StdoutToStderr();
        SetShutdownHook(PrintHook);
        std::fputs("pending ", stdout);
        EndProgram(255);
      },
      ::testing::ExitedWithCode(255), "^pending terminal given back\n$");
}

}  // namespace
}  // namespace fil
