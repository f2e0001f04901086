// Two copies of the program in one folder: while one changes the
// cross-reference the other may read it, but may not start a change of its
// own, which would overwrite the shared work file or lose the first one's
// records.

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "gtest/gtest.h"
#include "tests/e2e/conversation.h"
#include "tests/e2e/harness.h"
#include "tests/support/process.h"

namespace fil::e2e {
namespace {

using std::chrono::steady_clock;

const std::string kOriginal =
    Record("6L6", "5881") + Record("12AX7", "ECC83") + Record("6L6", "KT66");

struct TwoCopies {
  TempDir work;
  Terminal first;
  Terminal second;

  TwoCopies()
      : first(Options{.directory = Prepared(work)}),
        second(Options{.directory = work.Path(),
                       .environment = {{"LPT1", work.PathOf("printed").string()}}}) {
    ReachMenu(first);
    ReachMenu(second);
  }

  static std::filesystem::path Prepared(const TempDir& work) {
    work.Write("tube.dat", kOriginal);
    return work.Path();
  }
};

TEST(TwoCopies, ASecondChangeWaitsThenIsTurnedAwayWhileReadingGoesOn) {
  TwoCopies copies;
  Terminal& first = copies.first;
  Terminal& second = copies.second;
  Converse(first,
           {{"Menu Selection :", "a"}, {"Tube Number :", "new"}, {"Substitute Number :", "sub1"}});
  first.WaitForText("Substitute Number :");  // the first copy now holds the folder

  for (const char* change : {"d", "a"}) {
    SCOPED_TRACE(change);
    second.WaitForText("Menu Selection :");
    const auto asked = steady_clock::now();
    second.TypeLine(change);
    const Screen refused = second.WaitForText("Try again when it has finished.");
    EXPECT_GE(steady_clock::now() - asked, std::chrono::milliseconds(1500));
    const auto where =
        refused.Find("The cross reference is in use by another copy of Filamentarium.");
    ASSERT_TRUE(where.has_value());
    EXPECT_EQ(refused.At(where->column, where->row).fg, 12);  // light red
    EXPECT_FALSE(refused.Contains("Tube Number :"));
    Converse(second, {{"PRESS RETURN", ""}});
  }

  // Reading needs no lock.
  Converse(second, {{"Menu Selection :", "c"}, {"Tube Number :", "6l6"}});
  EXPECT_TRUE(second.WaitForText("PRESS RETURN").Contains("Substitute : KT66"));
  Converse(second, {{"PRESS RETURN", ""}, {"Menu Selection :", "p"}, {"Tube Number :", "12ax7"}});
  second.WaitForText("PRESS RETURN");
  EXPECT_EQ(copies.work.Read("printed"), "ECC83 is a substitute for 12AX7     \r\n");
  Converse(second, {{"PRESS RETURN", ""}});

  Converse(first, {{"Substitute Number :", "*"}, {"Save this information :", "y"}});
  first.WaitForText("PRESS RETURN");
  EXPECT_EQ(copies.work.Read("tube.dat"), kOriginal + Record("NEW", "SUB1"));

  // The first copy has finished: the second may change the files now, and
  // works on the cross-reference as the first left it.
  Converse(second, {{"Menu Selection :", "d"},
                    {"Tube Number :", "6l6"},
                    {"Continue with erasure :", "y"},
                    {"PRESS RETURN", ""}});
  second.WaitForText("Menu Selection :");
  EXPECT_EQ(copies.work.Read("tube.dat"), Record("12AX7", "ECC83") + Record("NEW", "SUB1"));
  EXPECT_FALSE(copies.work.Exists("temp.tub"));
}

TEST(TwoCopies, AChangeThatEndsWithinTheWaitLetsTheSecondGoOn) {
  TwoCopies copies;
  Converse(copies.first, {{"Menu Selection :", "a"},
                          {"Tube Number :", "new"},
                          {"Substitute Number :", "sub1"},
                          {"Substitute Number :", "*"}});
  copies.first.WaitForText("Save this information :");

  Converse(copies.second, {{"Menu Selection :", "d"}});
  // Only once the second copy waits for the lock does the first let go.
  copies.second.WaitForProcess(
      [&](pid_t pid) {
        return testing::HoldsOpen(pid, copies.work.PathOf("tube.dat")) &&
               testing::WaitChannel(pid).find("sleep") != std::string::npos;
      },
      "the wait for the lock (tube.dat open, the program asleep)");
  copies.first.TypeLine("y");

  // The second copy takes over as soon as the first lets go.
  Converse(copies.second, {{"Tube Number :", "new"}});
  const Screen asked = copies.second.WaitForText("Continue with erasure :");
  EXPECT_FALSE(asked.Contains("in use"));
  EXPECT_TRUE(asked.Contains("1 entries will be deleted!"));
  copies.second.TypeLine("y");
  copies.second.WaitForText("PRESS RETURN");
  EXPECT_EQ(copies.work.Read("tube.dat"), kOriginal);
}

// A folder that may be written and searched but not read cannot be opened,
// so the lock must not depend on opening it: the second copy is still
// turned away, and the first one's change is whole.
TEST(TwoCopies, TheLockHoldsInAFolderThatCannotBeRead) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run as another user";
  TempDir work;
  work.Write("tube.dat", kOriginal);
  ASSERT_EQ(::chown(work.PathOf("tube.dat").c_str(), kNobody, kNobody), 0);
  ASSERT_EQ(::chmod(work.Path().c_str(), 0333), 0);
  Terminal first(AsNobody(work.Path()));
  Terminal second(AsNobody(work.Path()));
  ReachMenu(first);
  ReachMenu(second);
  Converse(first, {{"Menu Selection :", "d"}, {"Tube Number :", "6l6"}});
  first.WaitForText("Continue with erasure :");
  Converse(second, {{"Menu Selection :", "a"}});
  second.WaitForText("The cross reference is in use by another copy of Filamentarium.");
  first.TypeLine("Y");
  first.WaitForText("entries have been deleted.");
  ASSERT_EQ(::chmod(work.Path().c_str(), 0700), 0);
  EXPECT_EQ(work.Read("tube.dat"), Record("12AX7", "ECC83"));
}

}  // namespace
}  // namespace fil::e2e
