#include <gtest/gtest.h>

#include <string>

#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace fil {
namespace {

// Without a controlling terminal there is no console to draw on: the program
// says so in one line and fails, instead of drawing into a file or a pipe.
TEST(NoTerminalTest, SaysSoInOneLineAndFails) {
  testing::TempDir dir;
  // setsid -w: a session of its own, with no controlling terminal.
  const testing::ProcessResult got = testing::RunProcess(
      {.argv = {"setsid", "-w", FIL_BINARY}, .directory = dir.Path(), .output = dir.PathOf("out")});
  EXPECT_EQ(got.status, 1);
  const std::string& message = got.err;
  EXPECT_EQ(message.find("filamentarium: "), 0u) << message;
  EXPECT_EQ(message.find('\n'), message.size() - 1) << message;
  EXPECT_EQ(testing::ReadFile(dir.PathOf("out")), "");
}

}  // namespace
}  // namespace fil
