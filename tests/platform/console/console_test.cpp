#include "platform/console/console.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <string>

#include "platform/console/signals.h"
#include "platform/files/text_file.h"
#include "tests/support/scripted_terminal.h"
#include "tests/support/temp_dir.h"

namespace fil {
namespace {

// A file that takes several reads: lines of records, three blocks long.
void WriteLongFile(const std::string& path) {
  const std::string line = "6L6       6V6\r\n";
  std::string bytes;
  while (bytes.size() < 3 * TextFile::kReadBlock) bytes += line;
  testing::WriteFile(path, bytes);
}

// Reads to the end of the data, block by block as a scan does.
void ReadToTheEnd(TextFile& file) {
  do {
    file.Consume(file.BufferedInput().size());
  } while (file.ReadMore() != TextFile::Refill::kEnd);
}

// Output held back for the frame rate still reaches the terminal while a long
// read runs, once a frame has passed, without waiting for the next text or key.
TEST(ConsoleTest, HeldBackOutputIsPresentedDuringALongRead) {
  testing::TempDir dir;
  WriteLongFile(dir.PathOf("tube.dat"));
  testing::ScriptedTerminal terminal;
  long long now = 1'000'000'000;
  Console console(terminal, MakeAttribute(kLightGrey, kBlack), [&] { return now; });
  console.WriteText("first");
  console.WriteText("second");  // within the same frame: held back
  EXPECT_EQ(terminal.Presented().RowText(1).substr(0, 11), "first      ");

  TextFile file(dir.PathOf("tube.dat"), &console);
  file.OpenForReading();
  ReadToTheEnd(file);  // no frame has passed yet
  EXPECT_EQ(terminal.Presented().RowText(1).substr(0, 11), "first      ");

  now += 16'000'000;
  file.OpenForReading();
  ReadToTheEnd(file);
  EXPECT_EQ(terminal.Presented().RowText(1).substr(0, 11), "firstsecond");

  const int presents = terminal.Presents();
  now += 16'000'000;
  file.OpenForReading();
  ReadToTheEnd(file);  // nothing new: nothing sent
  EXPECT_EQ(terminal.Presents(), presents);
}

// Ctrl-C, SIGTERM or SIGHUP during a long read that writes nothing ends the
// program at the next block, not after the whole file.
TEST(ConsoleDeathTest, ARequestEndsALongReadAtTheNextBlock) {
  testing::TempDir dir;
  WriteLongFile(dir.PathOf("tube.dat"));
  for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
    EXPECT_EXIT(
        {
          InstallSignalHandlers();
          testing::ScriptedTerminal terminal;
          Console console(terminal);
          TextFile file(dir.PathOf("tube.dat"), &console);
          file.OpenForReading();
          (void)file.ReadMore();  // the first block is in
          std::raise(sig);
          ReadToTheEnd(file);
          std::exit(0);
        },
        ::testing::ExitedWithCode(255), "")
        << "signal " << sig;
  }
}

TEST(ConsoleTest, CapsLockInvertsTypedLetters) {
  testing::ScriptedTerminal terminal;
  Console console(terminal);
  terminal.TypeLines({"aB1", "aB1"});
  console.SetCapsLockState(true);
  EXPECT_EQ(console.ReadLine(10), "Ab1");
  console.SetCapsLockState(false);
  EXPECT_EQ(console.ReadLine(2), "aB");
}

}  // namespace
}  // namespace fil
