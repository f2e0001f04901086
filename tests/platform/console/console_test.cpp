#include "platform/console/console.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/console/background.h"
#include "tests/support/scripted_terminal.h"

namespace fil {
namespace {

// Output held back for the frame rate still reaches the terminal while long
// file work runs, without waiting for the next text or key.
TEST(ConsoleTest, HeldBackOutputIsPresentedBetweenFileBlocks) {
  testing::ScriptedTerminal terminal;
  Console console(terminal);
  console.WriteText("first");
  console.WriteText("second");  // usually within the same frame: held back
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  RunBackgroundTask();
  EXPECT_EQ(terminal.Presented().RowText(1).substr(0, 11), "firstsecond");
  const int presents = terminal.Presents();
  RunBackgroundTask();  // nothing new: nothing sent
  EXPECT_EQ(terminal.Presents(), presents);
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
