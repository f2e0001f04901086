// Hostile files, folders, keys and terminals: each gives a clear report,
// costs no data and never crashes the program.

#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "gtest/gtest.h"
#include "tests/e2e/conversation.h"
#include "tests/e2e/harness.h"
#include "tests/support/process.h"
#include "tests/support/wait.h"

namespace fil::e2e {
namespace {

// Every byte but those that end a line or the data, and a run of NULs.
std::string BinarySubstitute() {
  std::string bytes;
  for (int b = 1; b < 256; ++b) {
    if (b != '\r' && b != 0x1A) bytes += static_cast<char>(b);
  }
  return bytes + std::string(5, '\0') + "tail";
}

const std::string kHugeSubstitute(1 << 20, 'Q');

std::string HostileCrossReference() {
  return Record("12AX7", "ECC83") + Record("BIN", BinarySubstitute()) +
         Record(std::string("NUL\0\0\0\0\0\0\0", 10), "zeros") + Record("BIG", kHugeSubstitute) +
         Record("6L6", "5881");
}

TEST(HostileCrossReference, LooksUpAddsAndDeletesWithoutLosingAByte) {
  TempDir work;
  const std::string original = HostileCrossReference();
  work.Write("tube.dat", original);
  Terminal term({.directory = work.Path()});
  ReachMenu(term);

  struct Lookup {
    std::string_view typed;
    std::string_view shown;
  };
  const Lookup lookups[] = {
      {"12ax7", "Substitute : ECC83"},
      {"6l6", "Substitute : 5881"},  // after the binary and the huge lines
      {"big", "Substitute : QQQQQQQQQQ"},
      {"bin", "Substitute : "},
  };
  for (const Lookup& lookup : lookups) {
    SCOPED_TRACE(lookup.typed);
    Converse(term, {{"Menu Selection :", "c"}, {"Tube Number :", lookup.typed}});
    EXPECT_TRUE(term.WaitForText("PRESS RETURN").Contains(lookup.shown));
    term.TypeLine("");
  }

  Converse(term, {{"Menu Selection :", "a"},
                  {"Tube Number :", "new"},
                  {"Substitute Number :", "sub"},
                  {"Substitute Number :", "*"},
                  {"Save this information :", "y"},
                  {"PRESS RETURN", ""}});
  term.WaitForText("Menu Selection :");
  const std::string added = original + Record("NEW", "SUB");
  EXPECT_EQ(work.Read("tube.dat"), added);

  Converse(term, {{"Menu Selection :", "d"},
                  {"Tube Number :", "12ax7"},
                  {"Continue with erasure :", "y"},
                  {"PRESS RETURN", ""}});
  term.WaitForText("Menu Selection :");
  // Everything else goes back whole: binary bytes, NULs and the 1 MB line.
  EXPECT_EQ(work.Read("tube.dat"), added.substr(Record("12AX7", "ECC83").size()));
  EXPECT_FALSE(work.Exists("temp.tub"));

  term.TypeLine("x");
  EXPECT_EQ(term.WaitForExit(), 0);
}

TEST(UnreadableCrossReference, EveryCommandSaysItCannotFindItAndReturnsToTheMenu) {
  struct Case {
    const char* name;
    void (*make)(const TempDir&);
  };
  const Case cases[] = {
      {"directory",
       [](const TempDir& work) {
         std::filesystem::create_directory(work.PathOf("tube.dat"));
         std::ofstream(work.PathOf("tube.dat") / "inside") << "kept";
       }},
      {"dangling symbolic link",
       [](const TempDir& work) {
         std::filesystem::create_symlink("nowhere.dat", work.PathOf("tube.dat"));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir work;
    c.make(work);
    Terminal term(
        {.directory = work.Path(), .environment = {{"LPT1", work.PathOf("lpt1").string()}}});
    ReachMenu(term);
    for (const char* selection : {"a", "c", "d", "p"}) {
      SCOPED_TRACE(selection);
      Converse(term, {{"Menu Selection :", selection}, {"Tube Number :", "6l6"}});
      EXPECT_TRUE(term.WaitForText("PRESS RETURN").Contains("Cannot find tube.dat"));
      term.TypeLine("");
      term.WaitForText("Menu Selection :");
    }
    term.TypeLine("x");
    EXPECT_EQ(term.WaitForExit(), 0);
    EXPECT_FALSE(work.Exists("temp.tub"));
    EXPECT_FALSE(work.Exists("nowhere.dat"));
    EXPECT_FALSE(work.Exists("lpt1") && !work.Read("lpt1").empty());
    if (std::filesystem::is_directory(work.PathOf("tube.dat"))) {
      EXPECT_EQ(work.Read("tube.dat/inside"), "kept");
    }
  }
}

// Root may write anywhere, so a read-only folder is made the way a user
// meets one: a read-only mount, in a mount namespace of the program's own.
TEST(ReadOnlyFolder, ACommandThatMustWriteStopsWithAccessDeniedAndChangesNothing) {
  if (testing::RunProcess({.argv = {"unshare", "-m", "mount", "--bind", "-o", "ro", "/", "/mnt"}})
          .status != 0) {
    GTEST_SKIP() << "no mount namespaces here (needs root or CAP_SYS_ADMIN) to make a folder "
                    "read-only for the program";
  }
  const std::string original = Record("6L6", "5881") + Record("12AX7", "ECC83");
  for (const char* selection : {"a", "d"}) {
    SCOPED_TRACE(selection);
    TempDir work;
    work.Write("tube.dat", original);
    // The mount covers the folder; "cd" again so the program's working folder
    // is the read-only one and not the writable one beneath it.
    Terminal term({.command = {"unshare", "-m", "sh", "-c",
                               "mount --bind -o ro \"$PWD\" \"$PWD\" && cd \"$PWD\" && exec \"$0\"",
                               FIL_BINARY},
                   .directory = work.Path()});
    ReachMenu(term);
    // Reading still works.
    Converse(term, {{"Menu Selection :", "c"}, {"Tube Number :", "6l6"}});
    EXPECT_TRUE(term.WaitForText("PRESS RETURN").Contains("Substitute : 5881"));
    term.TypeLine("");
    Converse(term, {{"Menu Selection :", selection}, {"Tube Number :", "new"}});
    EXPECT_EQ(term.WaitForExit(), 5);
    EXPECT_TRUE(term.RawOutput().find("Runtime error 005 at ") != std::string::npos);
    EXPECT_EQ(work.Read("tube.dat"), original);
    EXPECT_FALSE(work.Exists("temp.tub"));
  }
}

// Control keys without an editing use, and pasted text in and beyond code
// page 437, at every prompt: the first are ignored, characters the PC has
// arrive as its bytes, the rest are dropped.
TEST(TypedNoise, ControlKeysAndForeignCharactersNeverReachTheFiles) {
  const std::string noise =
      "\x02\x05\x07\t\x0b\x0c\x0e\x0f\x10\x12\x14\x15\x16\x17\x18\x19\x1d\x1e\x1f"
      "\xf0\x9f\x98\x80"  // an emoji
      "\xe4\xb8\xad"      // CJK
      "\xe2\x82\xac"      // the euro sign, not in code page 437
      "\xff\x80"          // not UTF-8 at all
      "\xe4\xb8";         // a character cut short
  TempDir work;
  const std::string original = Record("6L6", "5881");
  work.Write("tube.dat", original);
  Terminal term({.directory = work.Path()});
  ReachMenu(term);

  // The line is the noise around `text`, then Enter.
  auto answer = [&](std::string_view wait, std::string_view text) {
    term.WaitForText(wait);
    term.SendBytes(noise);
    term.Type(text);
    term.SendBytes(noise);
    term.Press("Enter");
  };
  answer("Menu Selection :", "a");
  answer("Tube Number :", "6l6");
  answer("Add more substitutes <Y/N>?", "y");
  answer("Substitute Number :", "\xc3\xa9\xe2\x96\x91x");  // é, light shade, x
  answer("Substitute Number :", "*");
  answer("Save this information :", "y");
  answer("PRESS RETURN", "");
  term.WaitForText("Menu Selection :");
  EXPECT_EQ(work.Read("tube.dat"), original + Record("6L6", "\x82\xb0X"));

  answer("Menu Selection :", "c");
  answer("Tube Number :", "6l6");
  const Screen screen = term.WaitForText("PRESS RETURN");
  EXPECT_TRUE(screen.Contains("Substitute : 5881"));
  EXPECT_TRUE(screen.Contains("Substitute : é░X"));
  answer("PRESS RETURN", "");

  answer("Menu Selection :", "x");
  EXPECT_EQ(term.WaitForExit(), 0);
}

// A hang-up in the middle of a command ends the program as a break does,
// before anything is saved.
TEST(HangUp, MidCommandEndsWith255AndLeavesTheCrossReferenceAlone) {
  struct Case {
    const char* name;
    std::vector<Step> steps;  // after the menu
    const char* waiting_at;
  };
  const Case cases[] = {
      {"look-up prompt", {{"Menu Selection :", "c"}}, "Tube Number :"},
      {"add, one entry made",
       {{"Menu Selection :", "a"}, {"Tube Number :", "new"}, {"Substitute Number :", "sub"}},
       "Substitute Number :"},
      {"add, before saving",
       {{"Menu Selection :", "a"},
        {"Tube Number :", "new"},
        {"Substitute Number :", "sub"},
        {"Substitute Number :", "*"}},
       "Save this information :"},
      {"delete, before the answer",
       {{"Menu Selection :", "d"}, {"Tube Number :", "6l6"}},
       "Continue with erasure :"},
  };
  const std::string original = Record("6L6", "5881") + Record("12AX7", "ECC83");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir work;
    work.Write("tube.dat", original);
    Terminal term({.directory = work.Path()});
    ReachMenu(term);
    Converse(term, c.steps);
    term.WaitForText(c.waiting_at);
    term.Signal(SIGHUP);
    EXPECT_EQ(term.WaitForExit(), 255);
    EXPECT_EQ(work.Read("tube.dat"), original);
  }
}

// The terminal itself goes away: the program sees its hang-up and its writes
// fail. A shell around it keeps the exit status, since nobody else is left
// to collect it.
TEST(HangUp, ATerminalThatVanishesEndsTheProgramWith255) {
  TempDir work;
  const std::string original = Record("6L6", "5881");
  work.Write("tube.dat", original);
  const std::filesystem::path status = work.PathOf("status");
  {
    Terminal term({.command = {"/bin/sh", "-c", "trap : HUP; \"$0\"; echo $? > \"$1\"", FIL_BINARY,
                               status.string()},
                   .directory = work.Path()});
    ReachMenu(term);
    Converse(term, {{"Menu Selection :", "d"}, {"Tube Number :", "6l6"}});
    term.WaitForText("Continue with erasure :");
  }  // the terminal closes here
  ASSERT_TRUE(testing::WaitUntil([&] { return work.Exists("status"); }, kDefaultTimeout));
  EXPECT_EQ(work.Read("status"), "255\n");
  EXPECT_EQ(work.Read("tube.dat"), original);
}

}  // namespace
}  // namespace fil::e2e
