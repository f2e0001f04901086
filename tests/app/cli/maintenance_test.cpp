// check and init: the file itself, not its records.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "tests/app/cli/run_program.h"

namespace fil {
namespace {

TEST(CommandLineTest, CheckReportsANoteWithoutItsRecordAndFixDropsIt) {
  TempDir dir;
  WriteFile(dir.PathOf("tube.dat"), kData);
  // The menu's D took 6V6's record and left its note.
  WriteFile(dir.PathOf("notes.dat"),
            "6L6       KT66\tbig\r\n6V6       EL84\tgone\r\n12AX7     7025\ty\r\n");
  const Outcome check = RunProgram(dir, {"check"});
  EXPECT_EQ(check.status, 1);
  EXPECT_EQ(check.out,
            "tube.dat: no problems found\n"
            "notes.dat:2: note of 6V6 EL84, a record that tube.dat does not hold\n"
            "notes.dat: 1 problem found\n");
  const Outcome fix = RunProgram(dir, {"check", "--fix"});
  EXPECT_EQ(fix.status, 0) << fix.out;
  EXPECT_NE(fix.out.find("notes.dat: fixed: 1 note without a record dropped\n"), std::string::npos)
      << fix.out;
  EXPECT_EQ(ReadFile(dir.PathOf("notes.dat")), "6L6       KT66\tbig\r\n12AX7     7025\ty\r\n");
  EXPECT_EQ(ReadFile(dir.PathOf("tube.dat")), kData);
  EXPECT_EQ(RunProgram(dir, {"check"}).status, 0);
}

TEST(CommandLineTest, CheckFindsAndFixMendsLfLineEndsAndDuplicates) {
  TempDir dir;
  WriteFile(dir.PathOf("tube.dat"),
            "12AX7     ECC83\n6L6       KT66\n12AX7     ECC83\r\n6V6       6F6\r\n\x1Akept");
  // Read by the rules of the format, the first three lines are one record.
  EXPECT_EQ(RunProgram(dir, {"lookup", "6l6"}).status, 1);

  const Outcome check = RunProgram(dir, {"check"});
  EXPECT_EQ(check.status, 1);
  EXPECT_EQ(check.out,
            "tube.dat:1: line ends in LF alone: it is read together with the next line\n"
            "tube.dat:2: line ends in LF alone: it is read together with the next line\n"
            "tube.dat:3: duplicate of line 1\n"
            "tube.dat:5: Ctrl-Z ends the data here: the 4 bytes after it are never read\n"
            "tube.dat: 4 problems found\n");

  const Outcome fix = RunProgram(dir, {"check", "--fix"});
  EXPECT_EQ(fix.status, 1) << "the Ctrl-Z is reported, not mended";
  EXPECT_NE(fix.out.find("tube.dat: fixed: 2 line ends made CR LF, 1 duplicate line dropped\n"),
            std::string::npos)
      << fix.out;
  EXPECT_EQ(ReadFile(dir.PathOf("tube.dat")),
            "12AX7     ECC83\r\n6L6       KT66\r\n6V6       6F6\r\n\x1Akept");
  const Outcome lookup = RunProgram(dir, {"lookup", "6l6"});
  EXPECT_EQ(lookup.status, 0);
  EXPECT_EQ(lookup.out, "KT66\n");
  EXPECT_EQ(RunProgram(dir, {"check"}).out,
            "tube.dat:4: Ctrl-Z ends the data here: the 4 bytes after it are never read\n"
            "tube.dat: 1 problem found\n");

  // LF-only lines read as one record far longer than a read: none is lost.
  std::string lf_lines, crlf_lines;
  for (int i = 0; i < 20000; ++i) {
    const std::string line = "T" + std::to_string(10000 + i) + "    SUB";
    lf_lines += line + "\n";
    crlf_lines += line + "\r\n";
  }
  WriteFile(dir.PathOf("tube.dat"), lf_lines);
  EXPECT_EQ(RunProgram(dir, {"check", "--fix"}).status, 0);
  EXPECT_EQ(ReadFile(dir.PathOf("tube.dat")), crlf_lines);
}

// A folder that may be written but not read (0333): add and delete work
// there, and so does init, which syncs the folder as they do.
TEST(CommandLineTest, InitWorksInAFolderThatMayBeWrittenButNotRead) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run as another user";
  ::setenv("LSAN_OPTIONS", "detect_leaks=0", 1);  // the leak checker cannot run as nobody
  TempDir dir;
  ASSERT_EQ(::chown(dir.Path().c_str(), 65534, 65534), 0);
  ASSERT_EQ(::chmod(dir.Path().c_str(), 0333), 0);
  const std::vector<std::string> nobody = {"setpriv", "--reuid=65534", "--regid=65534",
                                           "--clear-groups", "--"};
  const Outcome init = RunProgram(dir, {"init"}, "", true, "", nobody);
  EXPECT_EQ(init.status, 0) << init.err;
  EXPECT_EQ(RunProgram(dir, {"add", "6v6", "el84"}, "", true, "", nobody).status, 0);
  ASSERT_EQ(::chmod(dir.Path().c_str(), 0700), 0);
  EXPECT_EQ(ReadFile(dir.PathOf("tube.dat")), "6V6       EL84\r\n");
}

// A replacement on another file system first copies beside the target. A
// copy that a kill left there bears a name of its own: check reports it, and
// the next replacement there removes it.
TEST(CommandLineTest, UnfinishedCopyOnAnotherFileSystemIsReportedThenRemoved) {
  namespace fs = std::filesystem;
  if (!fs::is_directory("/dev/shm")) GTEST_SKIP() << "needs /dev/shm";
  const TempDir in_memory(false, "/dev/shm");
  const fs::path& shared = in_memory.Path();
  WriteFile(shared / "real.dat", kData);
  const std::string leftover = shared / "real.dat.filamentarium-partial-Ab12Cd";
  WriteFile(leftover, "12AX7     EC");
  TempDir dir;
  ASSERT_EQ(::symlink((shared / "real.dat").c_str(), dir.PathOf("tube.dat").c_str()), 0);

  const Outcome check = RunProgram(dir, {"check"});
  EXPECT_EQ(check.status, 1);
  EXPECT_EQ(check.out, "tube.dat: unfinished copy " + leftover +
                           " left by a replacement that was cut short: nothing reads it, and the "
                           "next change removes it\ntube.dat: 1 problem found\n");
  EXPECT_EQ(RunProgram(dir, {"delete", "6v6"}).status, 0);
  EXPECT_FALSE(fs::exists(leftover));
  EXPECT_EQ(std::distance(fs::directory_iterator(shared), {}), 1) << "only real.dat is left";
}

// The menu may store a name with blanks, which no command-line add takes and
// the groups text cannot hold: check points each one out.
TEST(CommandLineTest, CheckReportsANameWithABlankInsideOrAroundIt) {
  TempDir dir;
  WriteFile(dir.PathOf("tube.dat"),
            "6L6 GC    KT66\r\n 6V6      EL84\r\n6V6        EL84\r\n6V6       EL84 \r\n"
            "6V6       EL84\r\n");
  const Outcome check = RunProgram(dir, {"check"});
  EXPECT_EQ(check.status, 1);
  const std::string blank = ": a blank inside or around a name: no tube number holds one\n";
  EXPECT_EQ(check.out, "tube.dat:1" + blank + "tube.dat:2" + blank + "tube.dat:3" + blank +
                           "tube.dat:4" + blank + "tube.dat: 4 problems found\n");
}

}  // namespace
}  // namespace fil
