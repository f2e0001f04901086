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

TEST(EndWithRuntimeErrorDeathTest, ReportsAfterWhatWasWrittenAndExitsWithTheCode) {
  EXPECT_EXIT(
      {
        StdoutToStderr();
        std::fputs("pending\n", stdout);
        EndWithRuntimeError(IoError(2, "tube.dat"));
      },
      ::testing::ExitedWithCode(2),
      "^pending\nRuntime error 002 at [0-9A-F]{4}:[0-9A-F]{4}\\.\r\n$");
}

TEST(EndWithRuntimeErrorDeathTest, GivesTheDetailOnTheStandardErrorAfterTheReport) {
  EXPECT_EXIT(
      {
        StdoutToStderr();
        EndWithRuntimeError(IoError(152, "LPT1", "LPT1 is not set"));
      },
      ::testing::ExitedWithCode(152),
      "^Runtime error 152 at [0-9A-F]{4}:[0-9A-F]{4}\\.\r\n"
      "filamentarium: LPT1 is not set\n$");
}

TEST(EndProgramDeathTest, HandsPendingOutputOnAndExitsWithTheStatusSilently) {
  EXPECT_EXIT(
      {
        StdoutToStderr();
        std::fputs("pending", stdout);
        EndProgram(255);
      },
      ::testing::ExitedWithCode(255), "^pending$");
}

}  // namespace
}  // namespace fil
