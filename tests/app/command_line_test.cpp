// The subcommands run as a shell runs them: the real binary, a plain
// process with no terminal, small files in a fresh folder.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait.h"

namespace fil {
namespace {

using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

using Outcome = testing::ProcessResult;

// Runs the program with `args`, `input` on its standard input; with
// `in_dir`, as if started in `dir` (-C), else in the test's own folder. With
// `standard_output`, that file is the standard output, and it is not read;
// with `on_terminal`, the standard output is a terminal. `wrapper` (a command
// such as prlimit or strace) runs the program.
Outcome RunProgram(const TempDir& dir, std::vector<std::string> args, const std::string& input = {},
                   bool in_dir = true, const std::filesystem::path& standard_output = {},
                   const std::vector<std::string>& wrapper = {}, bool on_terminal = false) {
  if (in_dir) args.insert(args.begin(), {"-C", dir.Path().string()});
  args.insert(args.begin(), FIL_BINARY);
  args.insert(args.begin(), wrapper.begin(), wrapper.end());
  return testing::RunProcess({.argv = std::move(args),
                              .input = input,
                              .output = standard_output,
                              .output_on_terminal = on_terminal});
}

const std::string kData =
    "12AX7     ECC83\r\n6L6       KT66\r\n12AX7     7025\r\n6V6       6F6\r\n6L6       5881\r\n";

TEST(CommandLineTest, ExitStatusesAndUsageErrors) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out;         // exactly
    std::string err_part;    // found in the standard error
    std::string file_after;  // "tube.dat" afterwards; empty: unchanged
  };
  const std::vector<Case> cases = {
      {{"lookup", "12ax7"}, 0, "ECC83\n7025\n", "", ""},
      {{"lookup", "6C6"}, 1, "", "", ""},
      {{"reverse", "6f6"}, 0, "6V6\n", "", ""},
      {{"lookup", "--", "-6"}, 1, "", "", ""},
      {{"check"}, 0, "tube.dat: no problems found\n", "", ""},
      {{"add", "6v6", "el84", "6aq5"},
       0,
       "",
       "2 records added, 0 already there",
       kData + "6V6       EL84\r\n6V6       6AQ5\r\n"},
      {{"delete", "6l6"},
       0,
       "",
       "2 records deleted",
       "12AX7     ECC83\r\n12AX7     7025\r\n6V6       6F6\r\n"},
      {{"lookup", "12345678901"}, 2, "", "longer than 10 characters", ""},
      {{"add", "6L6", "1234567890", "12345678901"}, 2, "", "longer than 10 characters", ""},
      {{"lookup", "a\tb"}, 2, "", "'a^Ib' holds a control character", ""},
      {{"add", "6L6", "\xE2\x98\xBA"}, 2, "", "outside code page 437", ""},
      {{"lookup", "\xFF"}, 2, "", "not valid UTF-8", ""},
      {{"frobnicate"}, 2, "", "\nTry 'filamentarium --help' for more information.\n", ""},
      {{"lookup"}, 2, "", "\nTry 'filamentarium --help' for more information.\n", ""},
      {{"--frobnicate"}, 2, "", "\nTry 'filamentarium --help' for more information.\n", ""},
      {{"export", "--format", "xml"},
       2,
       "",
       "\nTry 'filamentarium --help' for more information.\n",
       ""},
      {{"init"}, 2, "", "tube.dat: already exists", ""},
  };
  for (const Case& c : cases) {
    TempDir dir;
    WriteFile(dir.PathOf("tube.dat"), kData);
    const Outcome got = RunProgram(dir, c.args);
    const std::string what = ::testing::PrintToString(c.args);
    EXPECT_EQ(got.status, c.status) << what << got.err;
    EXPECT_EQ(got.out, c.out) << what;
    EXPECT_NE(got.err.find(c.err_part), std::string::npos) << what << got.err;
    EXPECT_EQ(ReadFile(dir.PathOf("tube.dat")), c.file_after.empty() ? kData : c.file_after)
        << what;
    if (c.status == 2) {
      EXPECT_EQ(got.err.find("filamentarium: "), 0u) << what << got.err;
    }
  }
}

TEST(CommandLineTest, LetterCaseNeverMatters) {
  // Records in either case, one with the code page's é (UTF-8 C3 A9; É is C3 89).
  const std::string data =
      "12AX7     ECC83\r\n6l6       KT66\r\n12ax7     7025\r\n6L6       5881\r\n"
      "\x82L84      6BQ5\r\n";
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out;         // exactly
    std::string err;         // exactly
    std::string file_after;  // "tube.dat" afterwards; empty: unchanged
  };
  const std::vector<Case> cases = {
      {{"lookup", "12AX7"}, 0, "ECC83\n7025\n", "", ""},
      {{"lookup", "12ax7"}, 0, "ECC83\n7025\n", "", ""},
      {{"lookup", "12Ax7"}, 0, "ECC83\n7025\n", "", ""},
      {{"lookup", "6L6"}, 0, "KT66\n5881\n", "", ""},
      {{"lookup", "\xC3\x89l84"}, 0, "6BQ5\n", "", ""},
      {{"reverse", "Kt66"}, 0, "6l6\n", "", ""},
      {{"reverse", "ecc83"}, 0, "12AX7\n", "", ""},
      {{"delete", "6L6"},
       0,
       "",
       "2 records deleted from tube.dat\n",
       "12AX7     ECC83\r\n12ax7     7025\r\n\x82L84      6BQ5\r\n"},
      // Written in upper case, as the menu writes a plainly typed name;
      // what is already there, in that form, is not written twice.
      {{"add", "5u4", "5u4gb", "5Z3"},
       0,
       "",
       "2 records added, 0 already there\n",
       data + "5U4       5U4GB\r\n5U4       5Z3\r\n"},
      {{"add", "12ax7", "ecc83", "Ecc81"},
       0,
       "",
       "1 record added, 1 already there\n",
       data + "12AX7     ECC81\r\n"},
      {{"search", "12A?7"}, 0, "12AX7\n", "", ""},
      {{"search", "*L*"}, 0, "6l6\n\xC3\xA9L84\n", "", ""},
      {{"import", "mixed.csv"},
       0,
       "",
       "1 record added to tube.dat, 1 already there\n",
       data + "5U4       5U4GB\r\n"},
      {{"import", "--keep-case", "mixed.csv"},
       0,
       "",
       "2 records added to tube.dat, 0 already there\n",
       data + "12ax7     ecc83\r\n5u4       5u4gb\r\n"},
      {{"check"},
       1,
       "tube.dat:2: lower-case letters in the tube number: the menu finds this only when typed "
       "with Shift\n"
       "tube.dat:3: lower-case letters in the tube number: the menu finds this only when typed "
       "with Shift\n"
       "tube.dat: 2 problems found\n",
       "",
       ""},
  };
  for (const Case& c : cases) {
    TempDir dir;
    WriteFile(dir.PathOf("tube.dat"), data);
    WriteFile(dir.PathOf("mixed.csv"), "tube,substitute\r\n12ax7,ecc83\r\n5u4,5u4gb\r\n");
    const Outcome got = RunProgram(dir, c.args);
    const std::string what = ::testing::PrintToString(c.args);
    EXPECT_EQ(got.status, c.status) << what << got.err;
    EXPECT_EQ(got.out, c.out) << what;
    EXPECT_EQ(got.err, c.err) << what;
    EXPECT_EQ(ReadFile(dir.PathOf("tube.dat")), c.file_after.empty() ? data : c.file_after) << what;
  }
  // check --fix leaves them as they are: they may be meant so.
  TempDir dir;
  WriteFile(dir.PathOf("tube.dat"), data + data);
  EXPECT_EQ(RunProgram(dir, {"check", "--fix"}).status, 1);
  EXPECT_EQ(ReadFile(dir.PathOf("tube.dat")), data);
}

TEST(CommandLineTest, SearchJsonAndHintsOnAMiss) {
  const std::string data =
      "12AX7     ECC83\r\n12AX7A    7025\r\nECC83     12AX7\r\nECC81     12AT7\r\n"
      "KT66      6L6\r\n"
      "6L6       KT66\r\n6L6GC     KT66\r\n12AT7     ECC82\r\n";
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out;  // exactly
    std::string err;  // exactly
  };
  const std::vector<Case> cases = {
      // Similar names on the standard error; the standard output stays empty.
      {{"lookup", "ECC-83"},
       1,
       "",
       "filamentarium: no tube number ECC-83 in tube.dat; did you mean ECC83, ECC81?\n"},
      {{"lookup", "12ax7b"},
       1,
       "",
       "filamentarium: no tube number 12ax7b in tube.dat; did you mean 12AX7, 12AX7A, 12AT7?\n"},
      {{"lookup", "EL34"}, 1, "", ""},
      {{"reverse", "KT-66"},
       1,
       "",
       "filamentarium: no substitute KT-66 in tube.dat; did you mean KT66?\n"},
      {{"search", "ecc8*"}, 0, "ECC83\nECC81\nECC82\n", ""},
      {{"search", "[0-9]*"}, 0, "12AX7\n12AX7A\n7025\n12AT7\n6L6\n6L6GC\n", ""},
      {{"search", "x*"}, 1, "", ""},
      {{"lookup", "--format", "json", "12ax7"},
       0,
       "{\"tube\":\"12AX7\",\"substitutes\":[{\"name\":\"ECC83\"}]}\n",
       ""},
      {{"lookup", "EL34", "--format", "json"}, 1, "{\"tube\":\"EL34\",\"substitutes\":[]}\n", ""},
      {{"reverse", "--format", "json", "kt66"},
       0,
       "{\"substitute\":\"KT66\",\"tubes\":[{\"name\":\"6L6\"},{\"name\":\"6L6GC\"}]}\n",
       ""},
      {{"search", "--format", "json", "12a?7"},
       0,
       "{\"pattern\":\"12a?7\",\"matches\":[\"12AX7\",\"12AT7\"]}\n",
       ""},
      {{"search", "--format", "json", "x*"}, 1, "{\"pattern\":\"x*\",\"matches\":[]}\n", ""},
  };
  for (const Case& c : cases) {
    TempDir dir;
    WriteFile(dir.PathOf("tube.dat"), data);
    const Outcome got = RunProgram(dir, c.args);
    const std::string what = ::testing::PrintToString(c.args);
    EXPECT_EQ(got.status, c.status) << what << got.err;
    EXPECT_EQ(got.out, c.out) << what;
    EXPECT_EQ(got.err, c.err) << what;
  }
}

TEST(CommandLineTest, JsonExportHoldsEveryRecordInFileOrder) {
  const std::string data =
      "6L6 GC    KT66,\"x\"\r\n          blank key\r\n6V6       \r\nEL84      \x9B\xE1\tX\r\n";
  TempDir dir;
  WriteFile(dir.PathOf("tube.dat"), data);
  WriteFile(dir.PathOf("notes.dat"), "6V6       \tno substitute yet\r\n");
  const Outcome exported = RunProgram(dir, {"export", "--format", "json"});
  ASSERT_EQ(exported.status, 0) << exported.err;
  const nlohmann::json records = nlohmann::json::parse(exported.out);
  const nlohmann::json expected = {
      {{"tube", "6L6 GC"}, {"substitute", "KT66,\"x\""}},
      {{"tube", ""}, {"substitute", "blank key"}},
      {{"tube", "6V6"}, {"substitute", ""}, {"note", "no substitute yet"}},
      {{"tube", "EL84"}, {"substitute", "\xC2\xA2\xC3\x9F\tX"}},
  };
  EXPECT_EQ(records, expected) << exported.out;

  WriteFile(dir.PathOf("tube.dat"), "");
  EXPECT_EQ(RunProgram(dir, {"export", "--format", "json"}).out, "[]\n");
}

TEST(CommandLineTest, XlsxExportKeepsEveryNameAsTextAndNeverGoesToATerminal) {
  TempDir dir;
  WriteFile(dir.PathOf("tube.dat"), "25E5      PL36\r\nPL36      25E5\r\n6L6       1E3\r\n");
  const Outcome exported =
      RunProgram(dir, {"export", "--format", "xlsx"}, {}, true, dir.PathOf("tubes.xlsx"));
  ASSERT_EQ(exported.status, 0) << exported.err;
  const Outcome unzipped = testing::RunProcess(
      {.argv = {"unzip", "-p", dir.PathOf("tubes.xlsx").string(), "xl/worksheets/sheet1.xml"}});
  EXPECT_EQ(unzipped.status, 0) << unzipped.err;
  const std::string& sheet = unzipped.out;
  // The header, then every name as an inline string; no cell holds a number.
  std::string texts;
  const std::regex text_cell("<c r=\"([A-C][0-9])\"[^>]*t=\"inlineStr\"><is><t>([^<]*)</t>");
  for (auto it = std::sregex_iterator(sheet.begin(), sheet.end(), text_cell);
       it != std::sregex_iterator(); ++it) {
    texts += (*it)[1].str() + "=" + (*it)[2].str() + " ";
  }
  EXPECT_EQ(texts, "A1=tube B1=substitute C1=note A2=25E5 B2=PL36 A3=PL36 B3=25E5 A4=6L6 B4=1E3 ");
  EXPECT_EQ(sheet.find("<v>"), std::string::npos);

  // A terminal on the standard output gets nothing.
  const Outcome refused =
      RunProgram(dir, {"export", "--format", "xlsx"}, {}, true, {}, {}, /*on_terminal=*/true);
  EXPECT_EQ(refused.out, "");
  EXPECT_EQ(refused.status, 2);
  EXPECT_EQ(refused.err,
            "filamentarium: the workbook is binary and the standard output is a terminal; send "
            "it to a file: filamentarium export --format xlsx > tubes.xlsx\n");
}

// Replaces each "@" in `text` with `path`.
std::string At(std::string text, const std::string& path) {
  for (std::size_t at; (at = text.find('@')) != std::string::npos;) text.replace(at, 1, path);
  return text;
}

TEST(CommandLineTest, MessagesSayWhatIsWrongAndWhatToDo) {
  enum class Folder { kRecords, kNoFile, kFifo, kSubfolder, kLocked, kLinkedToWorkFile };
  struct Case {
    Folder folder;
    std::vector<std::string> args;  // "@" stands for the folder's path
    std::string err;                // exactly; "@" as above
    int status = 2;
    std::string input = {};
  };
  const std::string missing =
      "filamentarium: @/tube.dat: file not found (create one with: filamentarium -C @ init)\n";
  const std::string try_help = "Try 'filamentarium --help' for more information.\n";
  const std::vector<Case> cases = {
      {Folder::kNoFile, {"-C", "@", "lookup", "6L6"}, missing},
      {Folder::kNoFile, {"-C", "@", "reverse", "KT66"}, missing},
      {Folder::kNoFile, {"-C", "@", "add", "6L6", "KT66"}, missing},
      {Folder::kNoFile, {"-C", "@", "delete", "6L6"}, missing},
      {Folder::kNoFile, {"-C", "@", "export"}, missing},
      {Folder::kNoFile, {"-C", "@", "import", "-"}, missing, 2, "tube,substitute\r\n6L6,KT66\r\n"},
      {Folder::kNoFile, {"-C", "@", "check"}, missing},
      {Folder::kNoFile,
       {"-C", "@/it's here", "lookup", "6L6"},
       "filamentarium: @/it's here/tube.dat: file not found "
       "(create one with: filamentarium -C '@/it'\\''s here' init)\n"},
      {Folder::kFifo,
       {"-C", "@", "lookup", "6L6"},
       "filamentarium: tube.dat: not a regular file\n"},
      {Folder::kSubfolder,
       {"-C", "@", "add", "6L6", "X"},
       "filamentarium: tube.dat: not a regular file\n"},
      {Folder::kRecords, {"-C", "@", "lookup"}, "filamentarium: TUBE is required\n" + try_help},
      {Folder::kRecords,
       {"-C", "@", "frobnicate"},
       "filamentarium: The following argument was not expected: frobnicate\n" + try_help},
      {Folder::kRecords,
       {"-C", "@", "add", "6L6", ""},
       "filamentarium: SUBSTITUTE: argument '' is empty\n" + try_help},
      {Folder::kRecords,
       {"-C", "@", "add", "", "KT66"},
       "filamentarium: TUBE: argument '' is empty\n" + try_help},
      {Folder::kRecords,
       {"-C", "@", "add", "6L6", "K\x1b[2JT"},
       "filamentarium: SUBSTITUTE: argument 'K^[[2JT' holds a control character\n" + try_help},
      {Folder::kRecords,
       {"-C", "@", "lookup", "\302\2332J"},
       "filamentarium: TUBE: argument 'M-^[2J' holds a character outside code page 437\n" +
           try_help},
      {Folder::kRecords,
       {"-C", "@", "reverse", "\2332J\304\201"},
       "filamentarium: SUBSTITUTE: argument 'M-^[2J\xc4\x81' is not valid UTF-8\n" + try_help},
      {Folder::kRecords,
       {"-C", "@/\x1b]0;X\a", "lookup", "6L6"},
       "filamentarium: @/^[]0;X^G: No such file or directory\n"},
      {Folder::kRecords,
       {"-C", "@", "import", "@/\x1b[1m.csv"},
       "filamentarium: @/^[[1m.csv: file not found\n"},
      // Opened, but it cannot be read: a folder.
      {Folder::kRecords, {"-C", "@", "import", "@"}, "filamentarium: @: access denied\n"},
      {Folder::kRecords, {"-C", "@", "add", "6v6", "el84"}, "1 record added, 0 already there\n", 0},
      {Folder::kRecords, {"-C", "@", "delete", "12ax7"}, "2 records deleted from tube.dat\n", 0},
      {Folder::kRecords,
       {"-C", "@", "import", "-"},
       "(standard input):2: tube number longer than 10 characters\n"
       "filamentarium: (standard input): 1 bad row; nothing has been imported\n",
       2,
       "tube,substitute\r\n12345678901,X\r\n"},
      {Folder::kLocked,
       {"-C", "@", "delete", "6l6"},
       "filamentarium: tube.dat: The cross reference is in use by another copy of Filamentarium. "
       "Try again when it has finished.\n"},
      // The work file cannot be made where the cross-reference lies.
      {Folder::kLinkedToWorkFile,
       {"-C", "@", "delete", "6l6"},
       "filamentarium: tube.dat: access denied\n"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    std::vector<std::string> args;
    for (const std::string& arg : c.args) args.push_back(At(arg, dir.Path().string()));
    const std::string what = ::testing::PrintToString(args);
    int locked = -1;
    switch (c.folder) {
      case Folder::kRecords:
        WriteFile(dir.PathOf("tube.dat"), kData);
        break;
      case Folder::kNoFile:
        ::mkdir(dir.PathOf("it's here").c_str(), 0755);
        break;
      case Folder::kFifo:
        ::mkfifo(dir.PathOf("tube.dat").c_str(), 0644);
        break;
      case Folder::kSubfolder:
        ::mkdir(dir.PathOf("tube.dat").c_str(), 0755);
        break;
      case Folder::kLocked:
        WriteFile(dir.PathOf("tube.dat"), kData);
        locked = ::open(dir.PathOf("tube.dat").c_str(), O_RDONLY);
        ASSERT_EQ(::flock(locked, LOCK_EX), 0);
        break;
      case Folder::kLinkedToWorkFile:
        WriteFile(dir.PathOf("temp.tub"), kData);
        ::symlink("temp.tub", dir.PathOf("tube.dat").c_str());
        break;
    }
    const Outcome got = RunProgram(dir, args, c.input, false);
    if (locked >= 0) ::close(locked);
    EXPECT_EQ(got.status, c.status) << what;
    EXPECT_EQ(got.err, At(c.err, dir.Path().string())) << what;
    if (c.folder == Folder::kRecords && c.status != 0) {
      EXPECT_EQ(ReadFile(dir.PathOf("tube.dat")), kData) << what;
    }
    if (c.folder == Folder::kLinkedToWorkFile) {
      EXPECT_EQ(ReadFile(dir.PathOf("temp.tub")), kData) << what;
    }
  }
}

TEST(CommandLineTest, DataReachesATerminalWithItsControlCharactersShown) {
  const std::string data = "12AX7     E\x1b]0;X\aC\r\n6\x1bL6      KT66\r\n";
  struct Case {
    std::vector<std::string> args;
    bool on_terminal;
    std::string out;
  };
  const std::vector<Case> cases = {
      {{"lookup", "12ax7"}, true, "E^[]0;X^GC\n"},
      {{"lookup", "12ax7"}, false, "E\x1b]0;X\aC\n"},
      {{"reverse", "kt66"}, true, "6^[L6\n"},
      {{"export"}, true, "tube,substitute,note\r\n12AX7,E^[]0;X^GC,\r\n6^[L6,KT66,\r\n"},
      {{"export"}, false, "tube,substitute,note\r\n12AX7,E\x1b]0;X\aC,\r\n6\x1bL6,KT66,\r\n"},
  };
  TempDir dir;
  WriteFile(dir.PathOf("tube.dat"), data);
  for (const Case& c : cases) {
    const Outcome got = RunProgram(dir, c.args, {}, true, {}, {}, c.on_terminal);
    EXPECT_EQ(got.status, 0) << ::testing::PrintToString(c.args) << got.err;
    EXPECT_EQ(got.out, c.out) << ::testing::PrintToString(c.args) << c.on_terminal;
  }
}

TEST(CommandLineTest, HelpAndVersionNeedNoFiles) {
  TempDir dir;
  const Outcome version = RunProgram(dir, {"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out.rfind("filamentarium ", 0), 0u) << version.out;
  const Outcome help = RunProgram(dir, {"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("\n  import "), std::string::npos) << help.out;
  // Each subcommand's own help: its usage, what it takes, and an example.
  for (const std::string command :
       {"lookup", "reverse", "add", "delete", "export", "import", "check", "init"}) {
    const Outcome one = RunProgram(dir, {command, "--help"});
    EXPECT_EQ(one.status, 0) << command;
    EXPECT_NE(one.out.find("Usage: filamentarium " + command + " "), std::string::npos) << one.out;
    EXPECT_NE(one.out.find(" " + command + " ", one.out.find("\nExample:")), std::string::npos)
        << one.out;
  }
}

// A fresh folder with an empty cross-reference, as `init` makes it.
void Init(const TempDir& dir) {
  const Outcome got = RunProgram(dir, {"init"});
  ASSERT_EQ(got.status, 0) << got.err;
  ASSERT_EQ(ReadFile(dir.PathOf("tube.dat")), "");
}

TEST(CommandLineTest, CsvRoundTripKeepsEveryRecordInOrder) {
  // Inner and leading blanks, a comma and a quote, code-page-437 letters, a
  // long substitute.
  const std::string data =
      "6L6 GC    KT66,\"x\"\r\n LEAD     sub \r\nEL84      \x9B\xE1X\r\nECC83     " +
      std::string(150, 'L') + "\r\n12AX7     ECC83\r\n";
  // Notes with a comma, quotes and a code-page-437 letter.
  const std::string notes =
      "6L6 GC    KT66,\"x\"\ta \"big\", hot one\r\n12AX7     ECC83\t\x9B 1\r\n";
  TempDir source;
  WriteFile(source.PathOf("tube.dat"), data);
  WriteFile(source.PathOf("notes.dat"), notes);
  const Outcome exported = RunProgram(source, {"export"});
  ASSERT_EQ(exported.status, 0) << exported.err;
  const std::string head =
      "tube,substitute,note\r\n6L6 GC,\"KT66,\"\"x\"\"\",\"a \"\"big\"\", hot one\"\r\n"
      "\" LEAD\",\"sub \",\r\n";
  EXPECT_EQ(exported.out.substr(0, head.size()), head);
  EXPECT_NE(exported.out.find("\r\nEL84,\xC2\xA2\xC3\x9FX,\r\n"), std::string::npos);

  TempDir copy;
  Init(copy);
  // Letters as they are: import would otherwise store "sub " as "SUB ".
  const Outcome imported = RunProgram(copy, {"import", "--keep-case", "-"}, exported.out);
  EXPECT_EQ(imported.status, 0) << imported.err;
  EXPECT_EQ(imported.err,
            "5 records added to tube.dat, 0 already there, 2 notes set in notes.dat\n");
  EXPECT_EQ(ReadFile(copy.PathOf("tube.dat")), data);
  EXPECT_EQ(ReadFile(copy.PathOf("notes.dat")), notes);

  // What a spreadsheet may write: a byte-order mark, LF row ends, quotes.
  TempDir sheet;
  Init(sheet);
  EXPECT_EQ(RunProgram(sheet, {"import", "-"},
                       "\xEF\xBB\xBFtube,substitute\n\"12ax7\",ECC83\n6L6,\"KT\"\"66\"\n\n")
                .status,
            0);
  EXPECT_EQ(ReadFile(sheet.PathOf("tube.dat")), "12AX7     ECC83\r\n6L6       KT\"66\r\n");
}

TEST(CommandLineTest, GroupsRoundTripKeepsEveryRecordOfGroupedTubesAndEveryNote) {
  const std::string data =
      "12AX7     ECC83\r\n12AX7     7025\r\n12AX7     5751\r\n6L6       KT66\r\n"
      "6L6       5881\r\n12AX7     12AX7A\r\n";
  // Notes in the order of their records, as an import writes them.
  const std::string notes =
      "12AX7     5751\tlower gain # mu 70\r\n6L6       KT66\tlarger\r\n"
      "6L6       5881\tlarger\r\n12AX7     12AX7A\twarm-up \x9B\r\n";
  TempDir source;
  WriteFile(source.PathOf("tube.dat"), data);
  WriteFile(source.PathOf("notes.dat"), notes);
  const Outcome exported = RunProgram(source, {"export", "--format", "groups"});
  ASSERT_EQ(exported.out,
            "12AX7 > ECC83 7025\n12AX7 > 5751  # lower gain # mu 70\n6L6 > KT66 5881  # larger\n"
            "12AX7 > 12AX7A  # warm-up \xC2\xA2\n");
  ASSERT_EQ(exported.status, 0) << exported.err;
  TempDir copy;
  Init(copy);
  EXPECT_EQ(RunProgram(copy, {"import", "--format", "groups", "-"}, exported.out).status, 0);
  EXPECT_EQ(ReadFile(copy.PathOf("tube.dat")), data);
  EXPECT_EQ(ReadFile(copy.PathOf("notes.dat")), notes);

  // A tube number with a blank cannot stand in the groups text: nothing is
  // exported rather than a text that reads back wrong.
  WriteFile(source.PathOf("tube.dat"), data + "6L6 GC    KT66\r\n");
  const Outcome refused = RunProgram(source, {"export", "--format", "groups"});
  EXPECT_EQ(refused.status, 2);
  EXPECT_EQ(refused.out, "");
  EXPECT_EQ(refused.err.find("tube.dat:7: "), 0u) << refused.err;
}

TEST(CommandLineTest, ImportWithBadRowsWritesNothing) {
  TempDir dir;
  WriteFile(dir.PathOf("tube.dat"), kData);
  WriteFile(dir.PathOf("bad.csv"),
            "tube,substitute\r\n6L6,KT66\r\n12345678901,X\r\n6V6,6F6,6V6GT\r\n"
            "6V6,\xE2\x98\xBA\r\n6V6,a\"b\r\nEL34,6CA7\r\nEL34,\"6CA7\r\n");
  const Outcome bad = RunProgram(dir, {"import", "bad.csv"});
  EXPECT_EQ(bad.status, 2);
  EXPECT_EQ(bad.err,
            "bad.csv:3: tube number longer than 10 characters\n"
            "bad.csv:4: expected 2 fields (tube,substitute), found 3\n"
            "bad.csv:5: substitute: a character outside code page 437\n"
            "bad.csv:6: a quote inside a field that is not quoted\n"
            "bad.csv:8: a quoted field is never closed (opened on line 8)\n"
            "filamentarium: bad.csv: 5 bad rows; nothing has been imported\n");
  EXPECT_EQ(ReadFile(dir.PathOf("tube.dat")), kData);

  // Records already on file, or repeated, go in once.
  const Outcome good =
      RunProgram(dir, {"import", "-"}, "tube,substitute\r\n6L6,KT66\r\nEL34,6CA7\r\nEL34,6CA7\r\n");
  EXPECT_EQ(good.status, 0);
  EXPECT_EQ(good.err, "1 record added to tube.dat, 2 already there\n");
  EXPECT_EQ(ReadFile(dir.PathOf("tube.dat")), kData + "EL34      6CA7\r\n");
}

TEST(CommandLineTest, NotesAreSetShownReplacedAndRemovedBesideTheRecords) {
  constexpr char kNoFile[] = "(none)";
  struct Case {
    std::vector<std::string> args;
    std::string notes_before;  // kNoFile: no notes file
    int status;
    std::string out;  // exactly
    std::string err_part;
    std::string notes_after;      // kNoFile: still none
    std::string tube_after = {};  // empty: unchanged
  };
  const std::string kKt66 = "6L6       KT66\tbig\r\n", k5881 = "6L6       5881\tkeep\r\n";
  const std::vector<Case> cases = {
      {{"note", "6l6", "kt66", "heater 1.3 A"},
       kNoFile,
       0,
       "",
       "1 note set in notes.dat",
       "6L6       KT66\theater 1.3 A\r\n"},
      {{"note", "6l6", "kt66", "  \xC2\xA2 blanks around go  "},
       kNoFile,
       0,
       "",
       "",
       "6L6       KT66\t\x9B blanks around go\r\n"},
      {{"note", "6l6", "kt66"}, kKt66 + k5881, 0, "big\n", "", kKt66 + k5881},
      {{"note", "6l6", "5881"}, kKt66, 1, "", "", kKt66},
      {{"note", "6l6", "kt66", "new"}, kKt66 + k5881, 0, "", "", k5881 + "6L6       KT66\tnew\r\n"},
      {{"note", "--remove", "6l6", "kt66"}, kKt66 + k5881, 0, "", "1 note removed", k5881},
      {{"note", "--remove", "6l6", "kt66"}, k5881, 1, "", "0 notes removed", k5881},
      // A record that does not exist cannot have a note.
      {{"note", "6l6", "6v6", "x"},
       kNoFile,
       2,
       "",
       "tube.dat: holds no record of 6l6 with the substitute 6v6",
       kNoFile},
      {{"note", "6l6", "6v6"}, kKt66, 2, "", "holds no record", kKt66},
      {{"note", "--remove", "6l6", "6v6"}, kKt66, 2, "", "holds no record", kKt66},
      // One line of at most 200 characters, no control characters.
      {{"note", "6l6", "kt66", std::string(201, 'x')},
       kKt66,
       2,
       "",
       "is longer than 200 characters",
       kKt66},
      {{"note", "6l6", "kt66", "a\tb"}, kKt66, 2, "", "'a^Ib' holds a control character", kKt66},
      {{"note", "6l6", "kt66", "a\nb"}, kKt66, 2, "", "holds a control character", kKt66},
      {{"note", "6l6", "kt66", " "}, kKt66, 2, "", "is empty", kKt66},
      {{"note", "--remove", "6l6", "kt66", "x"}, kKt66, 2, "", "--remove excludes TEXT", kKt66},
      // Plain look-ups stay names alone; --notes adds the note after a TAB.
      {{"lookup", "6l6"}, kKt66, 0, "KT66\n5881\n", "", kKt66},
      {{"lookup", "--notes", "6l6"}, k5881, 0, "KT66\n5881\tkeep\n", "", k5881},
      {{"reverse", "--notes", "kt66"}, kKt66, 0, "6L6\tbig\n", "", kKt66},
      {{"lookup", "--notes", "6l6"}, kNoFile, 0, "KT66\n5881\n", "", kNoFile},
      // The command line's delete takes the notes of what it deletes along.
      {{"delete", "6l6"},
       kKt66 + "12AX7     7025\ty\r\n" + k5881,
       0,
       "",
       "",
       "12AX7     7025\ty\r\n",
       "12AX7     ECC83\r\n12AX7     7025\r\n6V6       6F6\r\n"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    WriteFile(dir.PathOf("tube.dat"), kData);
    if (c.notes_before != kNoFile) WriteFile(dir.PathOf("notes.dat"), c.notes_before);
    const Outcome got = RunProgram(dir, c.args);
    const std::string what = ::testing::PrintToString(c.args);
    EXPECT_EQ(got.status, c.status) << what << got.err;
    EXPECT_EQ(got.out, c.out) << what;
    EXPECT_NE(got.err.find(c.err_part), std::string::npos) << what << got.err;
    const bool notes_exist = ::access(dir.PathOf("notes.dat").c_str(), F_OK) == 0;
    EXPECT_EQ(notes_exist ? ReadFile(dir.PathOf("notes.dat")) : kNoFile, c.notes_after) << what;
    EXPECT_EQ(ReadFile(dir.PathOf("tube.dat")), c.tube_after.empty() ? kData : c.tube_after)
        << what;
  }
}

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
            "notes.dat:2: note of a record that tube.dat does not hold\n"
            "notes.dat: 1 problem found\n");
  const Outcome fix = RunProgram(dir, {"check", "--fix"});
  EXPECT_EQ(fix.status, 0) << fix.out;
  EXPECT_NE(fix.out.find("notes.dat: fixed: 1 note without a record dropped\n"), std::string::npos)
      << fix.out;
  EXPECT_EQ(ReadFile(dir.PathOf("notes.dat")), "6L6       KT66\tbig\r\n12AX7     7025\ty\r\n");
  EXPECT_EQ(ReadFile(dir.PathOf("tube.dat")), kData);
  EXPECT_EQ(RunProgram(dir, {"check"}).status, 0);
}

TEST(CommandLineTest, TheSampleBringsItsNotes) {
  TempDir dir;
  ASSERT_EQ(RunProgram(dir, {"init", "--sample"}).status, 0);
  const Outcome lookup = RunProgram(dir, {"lookup", "--notes", "6l6"});
  EXPECT_EQ(lookup.status, 0);
  EXPECT_NE(lookup.out.find("\nKT66\tKT66: heater 1.27 A against 0.9 A"), std::string::npos)
      << lookup.out;
  // A JSON answer carries the note of each substitute that has one.
  const Outcome json = RunProgram(dir, {"lookup", "--format", "json", "6l6"});
  EXPECT_NE(json.out.find(R"({"name":"KT66","note":"KT66: heater 1.27 A against 0.9 A)"),
            std::string::npos)
      << json.out;

  // Notes already there are somebody's: init neither replaces them nor
  // makes a tube.dat without its own notes.
  TempDir taken;
  WriteFile(taken.PathOf("notes.dat"), "mine");
  const Outcome refused = RunProgram(taken, {"init", "--sample"});
  EXPECT_EQ(refused.status, 2);
  EXPECT_EQ(refused.err, "filamentarium: notes.dat: already exists; init never replaces it\n");
  EXPECT_EQ(ReadFile(taken.PathOf("notes.dat")), "mine");
  EXPECT_NE(::access(taken.PathOf("tube.dat").c_str(), F_OK), 0);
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

// Records and notes hidden behind a Ctrl-Z, which an append must keep.
const std::string kHiddenTail = "\x1Aprivate notes\r\n";

// A file-size limit (or a full disk) stops an append part-way: the program
// says so, ends with status 2 and leaves tube.dat as it was, whether the
// records were to go in place or through a new file. Left to its default,
// SIGXFSZ would kill the program with a record cut short.
TEST(CommandLineTest, AppendUnderAFileSizeLimitChangesNothing) {
  for (const std::string& before : {kData, kData + kHiddenTail}) {
    TempDir dir;
    WriteFile(dir.PathOf("tube.dat"), before);
    const std::string limit = "--fsize=" + std::to_string(before.size() + 4);
    const Outcome got =
        RunProgram(dir, {"add", "6L6", "KT66", "EL34"}, "", true, "", {"prlimit", limit, "--"});
    EXPECT_EQ(got.status, 2) << got.err;
    EXPECT_EQ(got.err.find("filamentarium: "), 0u) << got.err;
    EXPECT_NE(got.err.find("disk full"), std::string::npos) << got.err;
    EXPECT_EQ(ReadFile(dir.PathOf("tube.dat")), before);
    EXPECT_NE(::access(dir.PathOf("temp.tub").c_str(), F_OK), 0) << "no work file left";
  }
}

// After the new file has taken the old one's place, a failed sync of the
// folder cannot undo the change: the report says what was done, then that a
// power loss may still undo it, and why, with status 2. A retrying script is
// not misled into thinking nothing happened.
TEST(CommandLineTest, ChangeMadeButNotSyncedIsReportedAsMade) {
  ::setenv("LSAN_OPTIONS", "detect_leaks=0", 1);  // the leak checker cannot run under strace
  struct Case {
    std::vector<std::string> args;
    std::string input;
    std::string said;
    std::string after;
    std::string notes = "";                            // notes.dat before, if any
    std::vector<std::string> unsynced = {"tube.dat"};  // the files reported
  };
  const std::string note = "6L6       KT66\tlarger\r\n";
  // The hidden tail makes add and import build a new file.
  const std::vector<Case> cases = {
      {{"add", "6v6", "el84"},
       "",
       "1 record added, 0 already there\n",
       kData + "6V6       EL84\r\n" + kHiddenTail},
      {{"delete", "6l6"},
       "",
       "2 records deleted from tube.dat\n",
       "12AX7     ECC83\r\n12AX7     7025\r\n6V6       6F6\r\n" + kHiddenTail},
      {{"import", "-"},
       "tube,substitute\r\nEL34,6CA7\r\n",
       "1 record added to tube.dat, 0 already there\n",
       kData + "EL34      6CA7\r\n" + kHiddenTail},
      {{"delete", "6l6"},
       "",
       "2 records deleted from tube.dat\n",
       "12AX7     ECC83\r\n12AX7     7025\r\n6V6       6F6\r\n" + kHiddenTail,
       note,
       {"tube.dat", "notes.dat"}},
      {{"note", "6v6", "6f6", "lower"},
       "",
       "1 note set in notes.dat\n",
       kData + kHiddenTail,
       note,
       {"notes.dat"}},
      {{"note", "--remove", "6l6", "kt66"},
       "",
       "1 note removed from notes.dat\n",
       kData + kHiddenTail,
       note,
       {"notes.dat"}},
  };
  for (const Case& c : cases) {
    const std::string what = ::testing::PrintToString(c.args);
    TempDir dir;
    WriteFile(dir.PathOf("tube.dat"), kData + kHiddenTail);
    if (!c.notes.empty()) WriteFile(dir.PathOf("notes.dat"), c.notes);
    const Outcome got = RunProgram(dir, c.args, c.input, true, "",
                                   {"strace", "-o", "/dev/null", "-e", "trace=fsync", "-e",
                                    "inject=fsync:error=EIO", "-P", dir.Path().string(), "--"});
    EXPECT_EQ(got.status, 2) << what << got.err;
    std::string told = c.said;
    for (const std::string& file : c.unsynced) {
      told += "filamentarium: " + file +
              ": the change is made, but it may not survive a power loss: the folder could not "
              "be synced (write fault)\n";
    }
    EXPECT_EQ(got.err, told) << what;
    EXPECT_EQ(ReadFile(dir.PathOf("tube.dat")), c.after) << what;
  }
}

TEST(CommandLineTest, AFailedChangeIsToldBeforeASignalThatCameMeanwhile) {
  ::setenv("LSAN_OPTIONS", "detect_leaks=0", 1);  // the leak checker cannot run under strace
  TempDir dir;
  WriteFile(dir.PathOf("tube.dat"), kData);
  // The replacement's rename fails, and a Ctrl-C arrives with the failure.
  const Outcome got = RunProgram(dir, {"delete", "6l6"}, "", true, "",
                                 {"strace", "-o", "/dev/null", "-e", "trace=rename", "-e",
                                  "inject=rename:error=EIO:signal=SIGINT", "-P", "temp.tub", "-P",
                                  dir.PathOf("temp.tub"), "--"});
  EXPECT_EQ(got.status, 2);
  EXPECT_EQ(got.err, "filamentarium: tube.dat: write fault\n");
  EXPECT_EQ(ReadFile(dir.PathOf("tube.dat")), kData);
}

// In a sticky folder that anybody may write, such as /tmp, a link at
// tube.dat is followed only when it belongs to the user or to the folder's
// owner, as the kernel's own rule for such folders has it. Another user's
// link is refused by name and nothing changes, neither the file it leads to
// nor the folder.
TEST(CommandLineTest, StickyFolderLinkIsFollowedOnlyWhenOwnedByUsOrTheFolderOwner) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give the link another owner";
  struct Case {
    uid_t link_owner;
    std::vector<std::string> args;
    int status;
    std::string after;
  };
  const std::vector<Case> cases = {
      {1001, {"add", "6v6", "el84"}, 2, kData},
      {1001, {"delete", "6l6"}, 2, kData},
      {0, {"add", "6v6", "el84"}, 0, kData + "6V6       EL84\r\n"},
      {0, {"delete", "12ax7"}, 0, "6L6       KT66\r\n6V6       6F6\r\n6L6       5881\r\n"},
  };
  for (const Case& c : cases) {
    const std::string what = ::testing::PrintToString(c.args) + " " + std::to_string(c.link_owner);
    TempDir dir, elsewhere;
    ASSERT_EQ(::chmod(dir.Path().c_str(), 01777), 0);
    WriteFile(elsewhere.PathOf("notes.txt"), kData);
    ASSERT_EQ(::symlink(elsewhere.PathOf("notes.txt").c_str(), dir.PathOf("tube.dat").c_str()), 0);
    ASSERT_EQ(::lchown(dir.PathOf("tube.dat").c_str(), c.link_owner, c.link_owner), 0);
    const Outcome got = RunProgram(dir, c.args);
    EXPECT_EQ(got.status, c.status) << what << got.err;
    if (c.status == 2) {
      EXPECT_EQ(got.err, "filamentarium: tube.dat: access denied\n") << what;
    }
    EXPECT_EQ(ReadFile(elsewhere.PathOf("notes.txt")), c.after) << what;
    EXPECT_NE(::access(dir.PathOf("temp.tub").c_str(), F_OK), 0) << what;
  }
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

TEST(CommandLineTest, ImportRowRules) {
  const std::string header = "tube,substitute\r\n";
  const std::string long_row = "6L6," + std::string(70000, 'x') + "\r\n";
  struct Case {
    std::string name;  // what the input is called; "-" for the standard input
    std::string input;
    std::string err;    // exactly
    std::string added;  // the records at the end of tube.dat afterwards
  };
  const std::vector<Case> cases = {
      {"-", header + "6L6,KT\x1B[2J\r\n",
       "(standard input):2: substitute: holds a control character\n", ""},
      {"-", header + "\aBEL,KT66\r\n",
       "(standard input):2: tube number: holds a control character\n", ""},
      {"-", header + std::string("6L6,K\0T\r\n", 9),
       "(standard input):2: substitute: holds a control character\n", ""},
      {"-", header + ",KT66\r\n  ,KT66\r\n\"\",KT66\r\n6L6,\r\n6L6, \r\n",
       "(standard input):2: empty tube number\n(standard input):3: empty tube number\n"
       "(standard input):4: empty tube number\n(standard input):5: empty substitute\n"
       "(standard input):6: empty substitute\n",
       ""},
      // The header in any case, and blanks around fields, which quotes keep.
      {"-", " Tube , SUBSTITUTE\r\n 6L6 ,\tKT77 \r\nEL34 , \" 6CA7\"\r\n", "",
       "6L6       KT77\r\nEL34       6CA7\r\n"},
      // A row longer than any real one ends the reading: nothing behind it is
      // looked at, however endless the input.
      {"-", header + long_row + "EL34,6CA7,extra\r\n",
       "(standard input):2: row longer than 65536 bytes: the input is not read further\n", ""},
      {"/dev/zero", "", "/dev/zero:1: row longer than 65536 bytes: the input is not read further\n",
       ""},
  };
  for (const Case& c : cases) {
    TempDir dir;
    WriteFile(dir.PathOf("tube.dat"), kData);
    const Outcome got = RunProgram(dir, {"import", c.name}, c.input);
    const std::string what = c.input.substr(0, 60);
    if (c.added.empty()) {
      const auto rows = std::count(c.err.begin(), c.err.end(), '\n');
      const std::string bad_rows = std::to_string(rows) + (rows == 1 ? " bad row" : " bad rows");
      EXPECT_EQ(got.err, c.err + "filamentarium: " + (c.name == "-" ? "(standard input)" : c.name) +
                             ": " + bad_rows + "; nothing has been imported\n")
          << what;
      EXPECT_EQ(got.status, 2) << what;
    } else {
      EXPECT_EQ(got.status, 0) << what << got.err;
    }
    EXPECT_EQ(ReadFile(dir.PathOf("tube.dat")), kData + c.added) << what;
    EXPECT_FALSE(std::filesystem::exists(dir.PathOf("temp.tub"))) << what;
  }

  // The groups text follows the same rules, line by line.
  TempDir dir;
  WriteFile(dir.PathOf("tube.dat"), kData);
  const Outcome groups = RunProgram(dir, {"import", "--format", "groups", "-"},
                                    "6L6 = KT\x1B"
                                    "66\n" +
                                        std::string(70000, 'x') + "\nA = B\n");
  EXPECT_EQ(groups.err,
            "(standard input):1: substitute: holds a control character\n"
            "(standard input):1: tube number: holds a control character\n"
            "(standard input):2: row longer than 65536 bytes: the input is not read further\n"
            "filamentarium: (standard input): 3 bad rows; nothing has been imported\n");
  EXPECT_EQ(ReadFile(dir.PathOf("tube.dat")), kData);
}

// The new file is made whole beside the old one and put in its place at
// once, with whatever stood behind an early Ctrl-Z behind the new records.
TEST(CommandLineTest, ImportLandsInOneStep) {
  const std::string rows = "tube,substitute\r\n6L6,KT66\r\nEL34,6CA7\r\n";
  const std::string tail = "\x1Aprivate notes " + std::string(40, 'n');
  const std::string long_tail = "\x1A" + std::string(300, 'n');
  struct Case {
    std::string before;
    std::string after;  // empty: unchanged, and not even rewritten
  };
  const std::vector<Case> cases = {
      {kData + tail, kData + "EL34      6CA7\r\n" + tail},
      {kData + long_tail, kData + "EL34      6CA7\r\n" + long_tail},
      {"6L6       KT66", "6L6       KT66\r\nEL34      6CA7\r\n"},
      {"6L6       KT66\x1Arest", "6L6       KT66\r\nEL34      6CA7\r\n\x1Arest"},
      // End marks alone hold nothing: they go, as with an append.
      {kData + "\x1A\x1A", kData + "EL34      6CA7\r\n"},
      {"6L6       KT66\r\nEL34      6CA7\r\n" + tail, ""},
  };
  for (const Case& c : cases) {
    TempDir dir;
    WriteFile(dir.PathOf("tube.dat"), c.before);
    struct stat before {};
    ASSERT_EQ(::stat(dir.PathOf("tube.dat").c_str(), &before), 0);
    const Outcome got = RunProgram(dir, {"import", "-"}, rows);
    EXPECT_EQ(got.status, 0) << got.err;
    EXPECT_EQ(ReadFile(dir.PathOf("tube.dat")), c.after.empty() ? c.before : c.after);
    struct stat after {};
    ASSERT_EQ(::stat(dir.PathOf("tube.dat").c_str(), &after), 0);
    EXPECT_EQ(after.st_ino == before.st_ino, c.after.empty())
        << "a change replaces the file; no change leaves it alone";
    EXPECT_FALSE(std::filesystem::exists(dir.PathOf("temp.tub")));
  }
}

// The old data goes into the new file only once a record follows it, read
// again from tube.dat then. A tube.dat cut short in place meanwhile (by a
// program that ignores the lock) is not taken for the data: nothing lands.
TEST(CommandLineTest, ImportLandsNothingWhenTubeDatShrinksMeanwhile) {
  TempDir dir;
  WriteFile(dir.PathOf("tube.dat"), kData);
  const std::string error_file = dir.PathOf("import.err");
  testing::ChildProcess import({FIL_BINARY, "-C", dir.Path().string(), "import", "-"}, error_file);
  const std::string header = "tube,substitute\r\n";
  ASSERT_EQ(::write(import.input(), header.data(), header.size()),
            static_cast<ssize_t>(header.size()));
  // Indexed and waiting for rows: the work file is open, and the input read.
  ASSERT_TRUE(testing::WaitUntil(
      [&] {
        return testing::HoldsOpen(import.pid(), dir.PathOf("temp.tub")) &&
               testing::WaitChannel(import.pid()).find("pipe") != std::string::npos;
      },
      std::chrono::seconds(20)));
  const std::string cut = kData.substr(0, 16);
  ASSERT_EQ(::truncate(dir.PathOf("tube.dat").c_str(), static_cast<off_t>(cut.size())), 0);
  const std::string row = "EL34,6CA7\r\n";
  ASSERT_EQ(::write(import.input(), row.data(), row.size()), static_cast<ssize_t>(row.size()));
  import.ClosePipes();
  EXPECT_EQ(import.Wait(), 2);
  EXPECT_EQ(ReadFile(error_file),
            "filamentarium: tube.dat: changed by another program during the import; nothing has "
            "been imported\n");
  EXPECT_EQ(ReadFile(dir.PathOf("tube.dat")), cut);
  EXPECT_FALSE(std::filesystem::exists(dir.PathOf("temp.tub")));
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

}  // namespace
}  // namespace fil
