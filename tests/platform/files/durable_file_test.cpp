#include "platform/files/durable_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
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
  const DataEnd end{offset, IdentityOf(fd)};
  ::close(fd);
  return end;
}

struct AppendCase {
  const char* name;
  std::string before;
  std::uint64_t remembered;  // where a look-up found the data's end
  std::string after;
  bool replaced;  // by a new file, not written in place
};

std::uint64_t InodeOf(const char* path) {
  struct stat st {};
  EXPECT_EQ(::stat(path, &st), 0);
  return st.st_ino;
}

// The records land where every later read finds them, right after the data,
// and nothing of the old file is lost: a Ctrl-Z end mark and whatever
// follows it move behind them. End marks with nothing else behind them hold
// no data and are cut away. Only an append that overwrites nothing and stays
// inside one page is written in place, since a kill cannot split it; every
// other one replaces the file whole. A remembered end is a shortcut, never an
// authority: it is used only while the Ctrl-Z it stands for is still there.
TEST(AppendAfterDataTest, LandsRightAfterTheDataAndKeepsEveryByte) {
  const std::string rec = "6L6       KT66\r\n";
  const std::string far_tail = "\x1a" + std::string(300, 'x');
  const std::string near_tail = "\x1a" + std::string(127, 'x');
  const std::string fills_page = std::string(4096 - 2 - rec.size(), 'p') + "\r\n";
  const std::string one_byte_more = "p" + fills_page;
  const AppendCase cases[] = {
      {"plain end", "A         B\r\n", 13, "A         B\r\n" + rec, false},
      {"open last line", "A         B", 11, "A         B\r\n" + rec, false},
      {"fills the last page", fills_page, fills_page.size(), fills_page + rec, false},
      {"runs into the next page", one_byte_more, one_byte_more.size(), one_byte_more + rec, true},
      {"end marks alone are cut", "A\r\n\x1a\x1a", 3, "A\r\n" + rec, true},
      {"Ctrl-Z 128th byte from the end", "A\r\n" + near_tail, 3, "A\r\n" + rec + near_tail, true},
      {"far Ctrl-Z", "A\r\n" + far_tail, 3, "A\r\n" + rec + far_tail, true},
      {"Ctrl-Z first, long tail", far_tail, 0, rec + far_tail, true},
      {"Ctrl-Z inside an open line", "A\x1a" + std::string(200, 'y'), 1,
       "A\r\n" + rec + "\x1a" + std::string(200, 'y'), true},
      // Written to between the look-up's last read and its look at the file:
      // the byte at the remembered end is no Ctrl-Z, so the end is looked for
      // again instead of putting the new records in the wrong place.
      {"stale end", "A\r\nB\r\n\x1a" + std::string(20, 'x'), 3,
       "A\r\nB\r\n" + rec + "\x1a" + std::string(20, 'x'), true},
  };
  for (const AppendCase& c : cases) {
    TempDir dir(true);
    WriteFile("tube.dat", c.before);
    const DataEnd end = Remember("tube.dat", c.remembered);
    const std::uint64_t inode = InodeOf("tube.dat");
    IoErrorCode unsynced = kIoOk;
    EXPECT_EQ(AppendAfterData("tube.dat", rec, end, "temp.tub", nullptr, unsynced, nullptr), kIoOk)
        << c.name;
    EXPECT_EQ(ReadFile("tube.dat"), c.after) << c.name;
    EXPECT_EQ(InodeOf("tube.dat") != inode, c.replaced) << c.name;
    EXPECT_NE(::access("temp.tub", F_OK), 0) << c.name << ": no work file left";
  }
}

TEST(AppendAfterDataTest, MissingFileIsNotCreated) {
  TempDir dir(true);
  IoErrorCode unsynced = kIoOk;
  EXPECT_EQ(AppendAfterData("tube.dat", "x\r\n", DataEnd{}, "temp.tub", nullptr, unsynced, nullptr),
            kFileNotFound);
  EXPECT_NE(::access("tube.dat", F_OK), 0);
}

}  // namespace
}  // namespace fil
