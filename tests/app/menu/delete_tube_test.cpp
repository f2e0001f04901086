/*
 * Tests DeleteTube, which takes a tube number, shows how many records have that ten-character key,
 * asks for confirmation, and on a confirming answer rewrites tube.dat without those records. Each
 * case runs in a fresh CommandDesk with scripted answers. It then checks the file byte for byte,
 * that tube.dat is the only file left, the permission bits, and the screen: count on row 3, prompt
 * on row 4, outcome on row 5. A declined delete must leave the file as it was, while a confirmed
 * one rewrites every line it keeps with CR LF endings.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "app/menu/commands.h"
#include "tests/support/command_fixture.h"
#include "tests/support/record_fixtures.h"
#include "tests/support/screen_expect.h"

namespace fil {
namespace {

using testing::BlankFrom;
using testing::CommandDesk;
using testing::ShowsAt;

constexpr TextAttribute kWhiteText = MakeAttribute(kWhite, kBlack);
constexpr TextAttribute kLightRedText = MakeAttribute(kLightRed, kBlack);
constexpr TextAttribute kYellowText = MakeAttribute(kYellow, kBlack);

// Five records, three of them with the key 6L6. kKept is the other two in their original order.
const std::string kData =
    "6L6       6L6GC\r\n6V6       6F6\r\n6L6       KT66\r\nEL34      6CA7\r\n6L6       5881\r\n";
const std::string kKept = "6V6       6F6\r\nEL34      6CA7\r\n";

// After the count and the confirm prompt, row 5 holds the padded key and the count: 10 + 33 = 43
// characters, so the row is blank from column 44 and the cursor moves to row 6.
TEST(DeleteTubeTest, ConfirmedDeleteRemovesEveryRecordOfTheTube) {
  CommandDesk desk;
  desk.Put("tube.dat", kData);
  EXPECT_EQ(desk.Run(DeleteTube, {"6L6", "Y"}), CommandEnd::kPause);
  EXPECT_EQ(desk.Get("tube.dat"), kKept);
  EXPECT_EQ(desk.Files(), std::vector<std::string>{"tube.dat"});

  const Screen& s = desk.screen();
  EXPECT_TRUE(ShowsAt(s, 1, 1, "Tube Number :6L6", kWhiteText));
  EXPECT_TRUE(BlankFrom(s, 1, 2));
  EXPECT_TRUE(ShowsAt(s, 1, 3, "3 entries will be deleted! ", kLightRedText));
  EXPECT_TRUE(ShowsAt(s, 1, 4, "Continue with erasure :Y", kYellowText));
  EXPECT_TRUE(ShowsAt(s, 1, 5, "6L6        and 3 entries have been deleted.", kWhiteText));
  EXPECT_TRUE(BlankFrom(s, 44, 5));
  EXPECT_EQ(s.Cursor(), (Position{1, 6}));
}

// Only a one-character "Y" or "y" confirms.
TEST(DeleteTubeTest, OnlyYConfirms) {
  // Longer words, blanks around Y, an empty answer and "n" all decline. A declined delete still
  // writes "Nothing has been deleted." on row 5.
  const struct {
    const char* answer;
    bool confirms;
  } cases[] = {{"Y", true},   {"y", true},   {"YES", false}, {"yes", false},
               {"Y ", false}, {" Y", false}, {"", false},    {"n", false}};
  for (const auto& c : cases) {
    CommandDesk desk;
    desk.Put("tube.dat", kData);
    EXPECT_EQ(desk.Run(DeleteTube, {"6L6", c.answer}), CommandEnd::kPause) << c.answer;
    EXPECT_EQ(desk.Get("tube.dat"), c.confirms ? kKept : kData) << '"' << c.answer << '"';
    EXPECT_EQ(desk.Files(), std::vector<std::string>{"tube.dat"}) << '"' << c.answer << '"';
    const std::string result =
        c.confirms ? "6L6        and 3 entries have been deleted." : "Nothing has been deleted.";
    EXPECT_TRUE(ShowsAt(desk.screen(), 1, 5, result, kWhiteText)) << '"' << c.answer << '"';
  }
}

// A confirmed delete rewrites the file, also when nothing matched: every
// other line comes back whole with a CR LF line end, and the file ends where
// its data ended.
TEST(DeleteTubeTest, ConfirmedDeleteRewritesTheKeptLines) {
  // A ten-character key plus 190 characters makes a 200-character line, which a confirmed rewrite
  // must copy whole.
  const std::string line200 = "LONG      " + std::string(190, 'x');
  const struct {
    const char* name;
    std::string before;
    const char* typed;
    const char* key;
    int deleted;
    // Bytes expected after a confirmed delete. Records before the first Ctrl-Z are filtered, and
    // the Ctrl-Z with everything behind it is kept, so "6L6       B" survives. Text before a
    // Ctrl-Z inside a line is ended with CR LF. A run of Ctrl-Z alone at the end is dropped.
    // Twelve typed characters are cut to ten, so ABCDEFGHIJX goes and the file ends up empty.
    std::string after;
  } cases[] = {
      {"nothing matched, CR alone and an open last line", "AB12      X\rCD34      Y\r\nEF56      Z",
       "6L6", "6L6       ", 0, "AB12      X\r\nCD34      Y\r\nEF56      Z\r\n"},
      {"data ends at the first Ctrl-Z, what it hides stays behind it",
       "6L6       A\r\nAB12      X\r\n\x1A"
       "6L6       B\r\n",
       "6L6", "6L6       ", 1,
       "AB12      X\r\n\x1A"
       "6L6       B\r\n"},
      {"Ctrl-Z inside a line",
       "AB12      X\r\nCD34      Y\x1A"
       "junk\r\n",
       "6L6", "6L6       ", 0, "AB12      X\r\nCD34      Y\r\n\x1Ajunk\r\n"},
      {"end marks alone go", "AB12      X\r\n\x1A\x1A\x1A", "6L6", "6L6       ", 0,
       "AB12      X\r\n"},
      {"a 200-character line survives", line200 + "\r\n6L6       A\r\n" + line200, "6L6",
       "6L6       ", 1, line200 + "\r\n" + line200 + "\r\n"},
      {"short and empty lines never match", "6L6\r\n\r\n6L6       X\r\nAB\r\n", "6L6", "6L6       ",
       1, "6L6\r\n\r\nAB\r\n"},
      {"duplicates count twice", "6L6       KT66\r\nEL34      6CA7\r\n6L6       KT66\r\n", "6L6",
       "6L6       ", 2, "EL34      6CA7\r\n"},
      {"case counts", "6l6       KT66\r\n6L6       KT66\r\n", "6L6", "6L6       ", 1,
       "6l6       KT66\r\n"},
      {"one character", "A         X\r\nAB        Y\r\n", "A", "A         ", 1, "AB        Y\r\n"},
      {"ten characters", "ABCDEFGHIJX\r\n", "ABCDEFGHIJKL", "ABCDEFGHIJ", 1, ""},
      {"empty number deletes only ten-blank keys", "          X\r\n         Y\r\n", "",
       "          ", 1, "         Y\r\n"},
      {"existing but empty file", "", "6L6", "6L6       ", 0, ""},
  };
  for (const auto& c : cases) {
    CommandDesk desk;
    desk.Put("tube.dat", c.before);
    desk.Run(DeleteTube, {c.typed, "Y"});
    EXPECT_EQ(desk.Get("tube.dat"), c.after) << c.name;
    EXPECT_EQ(desk.Files(), std::vector<std::string>{"tube.dat"}) << c.name;
    const Screen& s = desk.screen();
    // Row 3 and row 5 both carry the count, even when it is zero.
    const std::string count = std::to_string(c.deleted);
    EXPECT_TRUE(ShowsAt(s, 1, 3, count + " entries will be deleted! ", kLightRedText)) << c.name;
    EXPECT_TRUE(
        ShowsAt(s, 1, 5, c.key + (" and " + count + " entries have been deleted."), kWhiteText))
        << c.name;
  }
}

// A CR that ends one read and the LF that opens the next are one line end:
// the record after them is deleted or kept like any other, and no stray LF
// reaches the copy.
TEST(DeleteTubeTest, ALineEndSplitBetweenTwoReadsStaysOneLineEnd) {
  const std::string data = testing::LineEndAcrossReads();
  ASSERT_EQ(data.substr(TextFile::kReadBlock - 1, 2), "\r\n");
  // The filler records come first in the data, so the edge record lies across the read boundary.
  const std::string filler = testing::FillerRecords(TextFile::kReadBlock - 64);
  const std::string edge = std::string("6L6       ") + testing::kEdgeSubstitute + "\r\n";
  const struct {
    const char* typed;
    const char* count_line;
    std::string after;
  } cases[] = {
      {"6L6", "2 entries will be deleted! ", filler + "EL34      6CA7\r\n"},
      {"EL34", "1 entries will be deleted! ", filler + edge + "6L6       KT66\r\n"},
  };
  for (const auto& c : cases) {
    CommandDesk desk;
    desk.Put("tube.dat", data);
    desk.Run(DeleteTube, {c.typed, "Y"});
    EXPECT_TRUE(ShowsAt(desk.screen(), 1, 3, c.count_line, kLightRedText)) << c.typed;
    // A plain equality check reports a short message instead of printing both multi-kilobyte
    // strings.
    EXPECT_TRUE(desk.Get("tube.dat") == c.after) << c.typed << ": the copy differs";
  }
}

// "N" declines even though one record matches, so the count shows 1 and the file keeps all its
// bytes.
TEST(DeleteTubeTest, DeclinedDeleteLeavesTheFileByteForByte) {
  // Lines the rewrite would change: a CR alone, a long line, data behind a
  // Ctrl-Z, no line end at the end.
  const std::string before = "AB12      X\r" + std::string(200, 'y') +
                             "\r\n6L6       Z\x1A"
                             "tail";
  CommandDesk desk;
  desk.Put("tube.dat", before);
  desk.Run(DeleteTube, {"6L6", "N"});
  EXPECT_EQ(desk.Get("tube.dat"), before);
  EXPECT_EQ(desk.Files(), std::vector<std::string>{"tube.dat"});
  EXPECT_TRUE(ShowsAt(desk.screen(), 1, 3, "1 entries will be deleted! ", kLightRedText));
}

TEST(DeleteTubeTest, KeepsThePermissionBits) {
  // Each mode is set before the delete and must still be there after the rewrite.
  for (mode_t mode : {0640, 0600, 0604}) {
    CommandDesk desk;
    desk.Put("tube.dat", kData);
    ASSERT_EQ(::chmod(desk.folder.PathOf("tube.dat").c_str(), mode), 0);
    desk.Run(DeleteTube, {"6L6", "Y"});
    EXPECT_EQ(desk.Get("tube.dat"), kKept);
    struct stat st {};
    ASSERT_EQ(::stat(desk.folder.PathOf("tube.dat").c_str(), &st), 0);
    // Masking with 07777 keeps the permission, set-id and sticky bits and drops the file-type bits
    // from st_mode.
    EXPECT_EQ(st.st_mode & 07777, mode) << std::oct << mode;
  }
}

// A stale temp.tub full of junk is present before the run. Whether confirmed or declined, its
// lines must not reach tube.dat, and afterwards only tube.dat is listed.
TEST(DeleteTubeTest, LeftoverWorkFileIsOverwritten) {
  for (const char* answer : {"Y", "N"}) {
    CommandDesk desk;
    desk.Put("tube.dat", kData);
    desk.Put("temp.tub", "OLD       JUNK\r\nOLD       MORE\r\nOLD       MORE\r\n" + kData + kData);
    desk.Run(DeleteTube, {"6L6", answer});
    EXPECT_EQ(desk.Get("tube.dat"), *answer == 'Y' ? kKept : kData) << answer;
    EXPECT_EQ(desk.Files(), std::vector<std::string>{"tube.dat"}) << answer;
  }
}

// Only the tube number is scripted. Row 4, where the confirm prompt stands in the other tests,
// must stay blank, and no file may be created.
TEST(DeleteTubeTest, MissingFileIsReportedAndNothingIsCreated) {
  CommandDesk desk;
  EXPECT_EQ(desk.Run(DeleteTube, {"6L6"}), CommandEnd::kPause);
  const Screen& s = desk.screen();
  EXPECT_TRUE(ShowsAt(s, 1, 1, "Tube Number :6L6", kWhiteText));
  EXPECT_TRUE(BlankFrom(s, 1, 2));
  EXPECT_TRUE(ShowsAt(s, 1, 3, "Cannot find tube.dat", kLightRedText));
  EXPECT_TRUE(BlankFrom(s, 21, 3));
  EXPECT_TRUE(BlankFrom(s, 1, 4));
  EXPECT_TRUE(desk.Files().empty());
}

}  // namespace
}  // namespace fil
