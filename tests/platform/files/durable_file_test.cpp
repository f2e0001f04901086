#include "platform/files/durable_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "tests/support/temp_dir.h"

namespace fil {
namespace {

using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

// The data end as a look-up would remember it.
DataEnd Remember(const std::string& path, std::uint64_t offset) {
  const int fd = ::open(path.c_str(), O_RDONLY);
  const DataEnd end = DataEndOf(fd, offset);
  ::close(fd);
  return end;
}

struct AppendCase {
  const char* name;
  std::string before;
  std::uint64_t remembered;  // where a look-up found the data's end
  std::string after;
};

// A remembered end is a shortcut, never an authority: it is used only while
// the Ctrl-Z it stands for is still there.
TEST(AppendAfterDataTest, LandsRightAfterTheData) {
  const std::string rec = "6L6       KT66\r\n";
  const AppendCase cases[] = {
      {"plain end", "A         B\r\n", 13, "A         B\r\n" + rec},
      {"open last line", "A         B", 11, "A         B\r\n" + rec},
      {"far Ctrl-Z", "A\r\n\x1a" + std::string(300, 'x'), 3, "A\r\n" + rec},
      // Written to between the look-up's last read and its look at the file:
      // the byte at the remembered end is no Ctrl-Z, so the end is looked for
      // again instead of cutting the new records away.
      {"stale end", "A\r\nB\r\n\x1a" + std::string(20, 'x'), 3, "A\r\nB\r\n" + rec},
  };
  for (const AppendCase& c : cases) {
    TempDir dir;
    const std::string path = dir.File("tube.dat");
    WriteFile(path, c.before);
    const DataEnd end = Remember(path, c.remembered);
    EXPECT_EQ(AppendAfterData(path.c_str(), rec, end), kIoOk) << c.name;
    EXPECT_EQ(ReadFile(path), c.after) << c.name;
  }
}

TEST(AppendAfterDataTest, MissingFileIsNotCreated) {
  TempDir dir;
  const std::string path = dir.File("tube.dat");
  EXPECT_EQ(AppendAfterData(path.c_str(), "x\r\n", DataEnd{}), kFileNotFound);
  EXPECT_NE(::access(path.c_str(), F_OK), 0);
}

}  // namespace
}  // namespace fil
