// An import killed at any moment: the cross-reference afterwards is byte for
// byte the file before the import or the file the whole import makes, the
// notes behind its early Ctrl-Z included.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/temp_dir.h"

extern char** environ;

namespace fil {
namespace {

using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

constexpr int kRows = 100'000;

// Starts `import rows.csv` in `dir`, its output thrown away.
pid_t StartImport(const TempDir& dir) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<std::string> args = {FIL_BINARY, "-C", dir.Path().string(), "import", "rows.csv"};
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  EXPECT_EQ(posix_spawn(&pid, FIL_BINARY, &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// The exit status, or 128 plus the signal that ended it.
int Wait(pid_t pid) {
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

bool Running(pid_t pid) {
  siginfo_t info{};
  return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid == 0;
}

std::uint64_t SizeOf(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
}

void Prepare(const TempDir& dir, const std::string& old_file, const std::string& rows) {
  WriteFile(dir.PathOf("tube.dat"), old_file);
  WriteFile(dir.PathOf("rows.csv"), rows);
}

TEST(ImportKillTest, TubeDatIsOldOrNewWheneverTheImportIsKilled) {
  // Records, then a Ctrl-Z and notes short enough to have been kept in place.
  std::string old_file;
  for (int i = 0; i < 2000; ++i) old_file += "OLD" + std::to_string(10000 + i) + "  SUB\r\n";
  old_file += "\x1Anotes kept behind the data";
  // Every tenth row is on file already.
  std::string rows = "tube,substitute\r\n";
  for (int i = 0; i < kRows; ++i) {
    rows += i % 10 == 0 ? "OLD" + std::to_string(10000 + i % 2000) + ",SUB\r\n"
                        : "N" + std::to_string(i) + ",S" + std::to_string(i) + "\r\n";
  }

  TempDir whole;
  Prepare(whole, old_file, rows);
  const auto started = std::chrono::steady_clock::now();
  ASSERT_EQ(Wait(StartImport(whole)), 0);
  const auto took = std::chrono::steady_clock::now() - started;
  const std::string new_file = ReadFile(whole.PathOf("tube.dat"));
  ASSERT_NE(new_file, old_file);

  // Moments chosen by how far a file has grown: the work file from its
  // first byte to its last, and the cross-reference from its first change.
  struct Growth {
    const char* name;
    std::uint64_t size;
  };
  std::vector<Growth> moments = {{"temp.tub", 0}, {"temp.tub", 1}, {"temp.tub", old_file.size()}};
  for (int part = 1; part <= 8; ++part) moments.push_back({"temp.tub", new_file.size() * part / 8});
  moments.push_back({"tube.dat", old_file.size() + 1});
  moments.push_back({"tube.dat", (old_file.size() + new_file.size()) / 2});
  // And moments at random within the time a whole import takes.
  std::mt19937 random(17);
  const auto took_us = std::chrono::duration_cast<std::chrono::microseconds>(took).count();
  std::uniform_int_distribution<long long> moment(0, took_us);
  const std::size_t kills = moments.size() + 8;
  int old_seen = 0;
  for (std::size_t k = 0; k < kills; ++k) {
    TempDir dir;
    Prepare(dir, old_file, rows);
    const pid_t pid = StartImport(dir);
    if (k < moments.size()) {
      // Polled, so that the kill comes as soon after as may be.
      const std::string watched = dir.PathOf(moments[k].name);
      while (Running(pid) &&
             (!std::filesystem::exists(watched) || SizeOf(watched) < moments[k].size)) {
        std::this_thread::sleep_for(std::chrono::microseconds(100));
      }
    } else {
      std::this_thread::sleep_for(std::chrono::microseconds(moment(random)));
    }
    ::kill(pid, SIGKILL);
    Wait(pid);
    const std::string after = ReadFile(dir.PathOf("tube.dat"));
    EXPECT_TRUE(after == old_file || after == new_file)
        << "killed at moment " << k << ": " << after.size() << " bytes, neither the old "
        << old_file.size() << " nor the new " << new_file.size();
    old_seen += after == old_file;
  }
  RecordProperty("kills_that_found_the_old_file", old_seen);
}

}  // namespace
}  // namespace fil
