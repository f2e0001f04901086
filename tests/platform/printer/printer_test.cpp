#include "platform/printer/printer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/support/temp_dir.h"

namespace fil {
namespace {

using fil::testing::ReadFile;
using fil::testing::TempDir;
using fil::testing::WriteFile;

// Death tests match the child's standard error; the report goes to the
// standard output, so the child sends that there too.
void StdoutToStderr() {
  std::fflush(stdout);
  ::dup2(STDERR_FILENO, STDOUT_FILENO);
}

std::string Report(IoErrorCode code) {
  return "^Runtime error " + std::to_string(code) + " at [0-9A-F]{4}:[0-9A-F]{4}\\.\r\n$";
}

TEST(PrinterChannel, PathGetsRawLinesAppendedAtOnce) {
  TempDir dir;
  const std::string out = dir.File("printer.out");
  WriteFile(out, "earlier\r\n");
  PrinterChannel printer(out.c_str());
  ASSERT_EQ(printer.OpenError(), kIoOk);
  printer.WriteLine("6L6 is a substitute for 5881      ");
  EXPECT_EQ(ReadFile(out), "earlier\r\n6L6 is a substitute for 5881      \r\n");
  printer.WriteLine(std::string("\x1A\x00\xFF\n", 4));
  printer.EndJob();
  EXPECT_EQ(ReadFile(out), "earlier\r\n6L6 is a substitute for 5881      \r\n" +
                               std::string("\x1A\x00\xFF\n\r\n", 6));
}

TEST(PrinterChannel, UnopenablePathKeepsItsCode) {
  TempDir dir;
  WriteFile(dir.File("plain"), "");
  const struct {
    std::string path;
    IoErrorCode code;
  } cases[] = {
      {dir.File("missing/printer"), 2},
      {dir.File("plain/printer"), 3},
      {dir.path(), 5},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PrinterChannel(c.path.c_str()).OpenError(), c.code) << c.path;
  }
}

TEST(PrinterChannel, CommandRunsOncePerJobWithThatJobsLines) {
  TempDir dir;
  const std::string command =
      "|echo run >> '" + dir.File("runs") + "'; cat >> '" + dir.File("printed") + "'";
  PrinterChannel printer(command.c_str());
  ASSERT_EQ(printer.OpenError(), kIoOk);
  printer.EndJob();  // a job without lines starts nothing
  printer.WriteLine("one");
  printer.WriteLine("two");
  printer.EndJob();
  EXPECT_EQ(ReadFile(dir.File("printed")), "one\r\ntwo\r\n");
  printer.WriteLine("three");
  printer.EndJob();
  EXPECT_EQ(ReadFile(dir.File("printed")), "one\r\ntwo\r\nthree\r\n");
  EXPECT_EQ(ReadFile(dir.File("runs")), "run\nrun\n");
}

// Sets PATH for the life of the object.
class PathOverride {
 public:
  explicit PathOverride(const std::string& path) {
    if (const char* old = std::getenv("PATH")) saved_ = old;
    setenv("PATH", path.c_str(), 1);
  }
  ~PathOverride() { setenv("PATH", saved_.c_str(), 1); }
  PathOverride(const PathOverride&) = delete;
  PathOverride& operator=(const PathOverride&) = delete;

 private:
  std::string saved_;
};

TEST(PrinterChannel, UnsetUsesLpFromPath) {
  TempDir dir;
  const std::string lp = dir.File("lp");
  WriteFile(lp, "#!/bin/sh\nexec /bin/cat >> '" + dir.File("spooled") + "'\n");
  ::chmod(lp.c_str(), 0755);
  PathOverride path(dir.path());
  PrinterChannel printer(nullptr);
  printer.WriteLine("job");
  printer.EndJob();
  EXPECT_EQ(ReadFile(dir.File("spooled")), "job\r\n");
}

TEST(PrinterChannelDeathTest, FailedPrintingEndsTheProgram) {
  TempDir dir;
  WriteFile(dir.File("lp"), "not executable");  // an lp that cannot run is no lp
  const struct {
    const char* what;
    const char* lpt1;
    IoErrorCode code;
  } cases[] = {
      {"no printer attached", nullptr, 152},
      {"printing switched off", "", 152},
      {"command fails", "|cat > /dev/null; exit 3", 160},
      {"command dies", "|kill -KILL $$", 160},
      {"command stops reading", "|exit 0", 160},
  };
  for (const auto& c : cases) {
    EXPECT_EXIT(
        {
          StdoutToStderr();
          std::signal(SIGPIPE, SIG_IGN);
          if (c.lpt1 == nullptr) setenv("PATH", dir.path().c_str(), 1);
          PrinterChannel printer(c.lpt1);
          for (int i = 0; i < 4; ++i) {
            printer.WriteLine(std::string(70'000, 'x'));
          }
          printer.EndJob();
          std::exit(0);
        },
        ::testing::ExitedWithCode(c.code), Report(c.code))
        << c.what;
  }
}

}  // namespace
}  // namespace fil
