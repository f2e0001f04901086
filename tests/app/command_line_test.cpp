// The subcommands run as a shell runs them: the real binary, a plain
// process with no terminal, small files in a fresh folder.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace fil {
namespace {

using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

using Outcome = testing::ProcessResult;

// Runs the program with `args`, `input` on its standard input; with
// `in_dir`, as if started in `dir` (-C), else in the test's own folder.
Outcome RunProgram(const TempDir& dir, std::vector<std::string> args, const std::string& input = {},
                   bool in_dir = true) {
  if (in_dir) args.insert(args.begin(), {"-C", dir.Path().string()});
  args.insert(args.begin(), FIL_BINARY);
  return testing::RunProcess({.argv = std::move(args), .input = input});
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

TEST(CommandLineTest, FailuresNameTheFileInOneLine) {
  TempDir dir;
  // No cross-reference at all: nothing to read, append to or replace.
  for (const char* command : {"lookup", "delete", "export"}) {
    std::vector<std::string> args{command};
    if (std::string(command) != "export") args.push_back("6L6");
    const Outcome got = RunProgram(dir, args);
    EXPECT_EQ(got.status, 2) << command;
    EXPECT_EQ(got.err, "filamentarium: tube.dat: file not found\n") << command;
  }
  EXPECT_EQ(RunProgram(dir, {"add", "6L6", "KT66"}).err,
            "filamentarium: tube.dat: file not found\n");
  ::mkdir(dir.PathOf("tube.dat").c_str(), 0755);
  EXPECT_EQ(RunProgram(dir, {"lookup", "6L6"}).err, "filamentarium: tube.dat: access denied\n");

  TempDir elsewhere;
  const Outcome got =
      RunProgram(elsewhere, {"-C", dir.PathOf("nowhere"), "lookup", "6L6"}, "", false);
  EXPECT_EQ(got.status, 2);
  EXPECT_NE(got.err.find("nowhere: No such file or directory"), std::string::npos) << got.err;
}

TEST(CommandLineTest, HelpAndVersionNeedNoFiles) {
  TempDir dir;
  const Outcome version = RunProgram(dir, {"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out.rfind("filamentarium ", 0), 0u) << version.out;
  const Outcome help = RunProgram(dir, {"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("\n  import "), std::string::npos) << help.out;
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
  const Outcome imported = RunProgram(copy, {"import", "-"}, exported.out);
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
  EXPECT_EQ(ReadFile(sheet.PathOf("tube.dat")), "12ax7     ECC83\r\n6L6       KT\"66\r\n");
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
  EXPECT_EQ(good.err, "1 records added to tube.dat, 2 already there\n");
  EXPECT_EQ(ReadFile(dir.PathOf("tube.dat")), kData + "EL34      6CA7\r\n");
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
  EXPECT_NE(fix.out.find("tube.dat: fixed: 2 line ends made CR LF, 1 duplicate lines dropped\n"),
            std::string::npos)
      << fix.out;
  EXPECT_EQ(ReadFile(dir.PathOf("tube.dat")),
            "12AX7     ECC83\r\n6L6       KT66\r\n6V6       6F6\r\n\x1Akept");
  const Outcome lookup = RunProgram(dir, {"lookup", "6l6"});
  EXPECT_EQ(lookup.status, 0);
  EXPECT_EQ(lookup.out, "KT66\n");
  EXPECT_EQ(RunProgram(dir, {"check"}).out,
            "tube.dat:4: Ctrl-Z ends the data here: the 4 bytes after it are never read\n"
            "tube.dat: 1 problems found\n");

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
      const std::string bad_rows = std::to_string(std::count(c.err.begin(), c.err.end(), '\n'));
      EXPECT_EQ(got.err, c.err + "filamentarium: " + (c.name == "-" ? "(standard input)" : c.name) +
                             ": " + bad_rows + " bad rows; nothing has been imported\n")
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

}  // namespace
}  // namespace fil
