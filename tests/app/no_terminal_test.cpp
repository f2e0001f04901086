#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "tests/support/temp_dir.h"

namespace fil {
namespace {

// Without a controlling terminal there is no console to draw on: the program
// says so in one line and fails, instead of drawing into a file or a pipe.
TEST(NoTerminalTest, SaysSoInOneLineAndFails) {
  testing::TempDir dir;
  const std::string err = dir.PathOf("err");
  const std::string command = std::string("cd ") + dir.Path().string() + " && setsid -w " +
                              FIL_BINARY + " </dev/null >out 2>" + err;
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  const std::string message = testing::ReadFile(err);
  EXPECT_EQ(message.find("filamentarium: "), 0u) << message;
  EXPECT_EQ(message.find('\n'), message.size() - 1) << message;
  EXPECT_EQ(testing::ReadFile(dir.PathOf("out")), "");
}

}  // namespace
}  // namespace fil
