// The count of lines ahead that an import sizes its index by: a file is
// counted without moving its read position, and an input that cannot be read
// twice is not counted at all.

#include "platform/files/input_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "tests/support/temp_dir.h"

namespace fil {
namespace {

std::string ReadAll(InputFile& input) {
  std::string text;
  char block[7];  // small, so that reads go on after the count
  for (ssize_t got; (got = input.Read(block, sizeof block)) > 0;) {
    text.append(block, static_cast<std::size_t>(got));
  }
  return text;
}

TEST(InputFileTest, CountsTheLineFeedsOfAFileAndLeavesItToBeReadFromItsStart) {
  const std::string text = "tube,substitute\r\n6L6,KT66\n\"EL34\nX\",6CA7\r\nno end";
  testing::TempDir dir;
  dir.Write("in.csv", text);
  InputFile input(dir.PathOf("in.csv").c_str());
  EXPECT_EQ(input.LineFeedsAhead(), 4u);
  EXPECT_EQ(ReadAll(input), text);
}

TEST(InputFileTest, APipeIsNotCountedAndLosesNothing) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  ASSERT_EQ(::write(ends[1], "a\nb\n", 4), 4);
  ::close(ends[1]);
  const int saved = ::dup(0);
  ::dup2(ends[0], 0);
  ::close(ends[0]);
  InputFile input;
  const std::uint64_t counted = input.LineFeedsAhead();
  const std::string read = ReadAll(input);
  ::dup2(saved, 0);
  ::close(saved);
  EXPECT_EQ(counted, 0u);
  EXPECT_EQ(read, "a\nb\n");
}

}  // namespace
}  // namespace fil
