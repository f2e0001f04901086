#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "app/menu/commands.h"
#include "store/substitution_file.h"
#include "tests/support/command_fixture.h"
#include "tests/support/record_fixtures.h"
#include "tests/support/screen_expect.h"

namespace fil {
namespace {

using testing::BlankFrom;
using testing::CommandDesk;
using testing::ReadFile;
using testing::ShowsAt;
using testing::TempDir;
using testing::TextAt;
using testing::WriteFile;

constexpr TextAttribute kWhiteText = MakeAttribute(kWhite, kBlack);
constexpr TextAttribute kLightRedText = MakeAttribute(kLightRed, kBlack);
constexpr TextAttribute kYellowText = MakeAttribute(kYellow, kBlack);
constexpr TextAttribute kGreenText = MakeAttribute(kGreen, kBlack);
constexpr TextAttribute kLightGreenText = MakeAttribute(kLightGreen, kBlack);
constexpr TextAttribute kLightCyanText = MakeAttribute(kLightCyan, kBlack);
constexpr TextAttribute kLightBlueText = MakeAttribute(kLightBlue, kBlack);

const std::string kData = "6L6       6L6GC\r\n6V6       6F6\r\n6L6       KT66\r\n";
const std::string kShades(10, static_cast<char>(177));

TEST(AddTubeTest, NewTubeGoesStraightToTheEntriesAndIsSaved) {
  CommandDesk desk;
  desk.Put("tube.dat", kData);
  // No question comes before the entries: "6CA7" is the first entry.
  EXPECT_EQ(desk.Run(AddTube, {"EL34", "6CA7", "KT77", "*", "Y"}), CommandEnd::kPause);
  EXPECT_EQ(desk.Get("tube.dat"), kData + "EL34      6CA7\r\nEL34      KT77\r\n");
  EXPECT_EQ(desk.Files(), std::vector<std::string>{"tube.dat"});

  const Screen& s = desk.screen();
  EXPECT_TRUE(ShowsAt(s, 10, 5, "Enter the substitute numbers now.  End by entering '*' alone.",
                      kLightCyanText));
  EXPECT_TRUE(ShowsAt(s, 25, 7, "Substitute Number :", kLightGreenText));
  EXPECT_TRUE(ShowsAt(s, 45, 7, "*", kYellowText));
  EXPECT_TRUE(ShowsAt(s, 46, 7, kShades.substr(1), kWhiteText));
  EXPECT_TRUE(ShowsAt(s, 20, 10, "EL34       will be entered with 2 entries.", kLightBlueText));
  EXPECT_TRUE(BlankFrom(s, 1, 11));
  EXPECT_TRUE(ShowsAt(s, 1, 12, "6CA7", kYellowText));
  EXPECT_TRUE(BlankFrom(s, 5, 12));
  EXPECT_TRUE(ShowsAt(s, 1, 13, "KT77", kYellowText));
  EXPECT_TRUE(BlankFrom(s, 1, 14));
  EXPECT_TRUE(ShowsAt(s, 1, 15, "Save this information :Y", kYellowText));
  EXPECT_EQ(s.Cursor(), (Position{1, 16}));
}

TEST(AddTubeTest, ExistingTubeShowsItsCountAndAsks) {
  CommandDesk desk;
  desk.Put("tube.dat", kData);
  EXPECT_EQ(desk.Run(AddTube, {"6L6", "N"}), CommandEnd::kNoPause);
  const Screen& s = desk.screen();
  EXPECT_TRUE(ShowsAt(s, 5, 5, "Tube Number :6L6", kWhiteText));
  EXPECT_TRUE(BlankFrom(s, 1, 6));
  EXPECT_TRUE(
      ShowsAt(s, 15, 10, "6L6        exists in the database and has 2 entries.", kYellowText));
  EXPECT_TRUE(ShowsAt(s, 28, 11, "Add more substitutes <Y/N>? N", kGreenText));
}

// A CR that ends one read and the LF that opens the next are one line end:
// the record after them counts like any other.
TEST(AddTubeTest, CountsTheRecordAfterALineEndSplitBetweenTwoReads) {
  CommandDesk desk;
  desk.Put("tube.dat", testing::LineEndAcrossReads());
  desk.Run(AddTube, {"6L6", "N"});
  EXPECT_TRUE(ShowsAt(desk.screen(), 15, 10, "6L6        exists in the database and has 2 entries.",
                      kYellowText));
}

// Only "Y" and "y" mean yes; anything else ends the command at once, with no
// pause and without creating or changing a file.
TEST(AddTubeTest, DecliningMoreSubstitutesTouchesNoFile) {
  for (const char* answer : {"N", "", "yes", "YE", " Y", "Y "}) {
    CommandDesk desk;
    desk.Put("tube.dat", kData);
    EXPECT_EQ(desk.Run(AddTube, {"6L6", answer}), CommandEnd::kNoPause) << '"' << answer << '"';
    EXPECT_EQ(desk.Get("tube.dat"), kData) << '"' << answer << '"';
    EXPECT_EQ(desk.Files(), std::vector<std::string>{"tube.dat"}) << '"' << answer << '"';
  }
}

TEST(AddTubeTest, ExistingTubeTakesMoreSubstitutesOnYes) {
  for (const char* answer : {"Y", "y"}) {
    CommandDesk desk;
    desk.Put("tube.dat", kData);
    EXPECT_EQ(desk.Run(AddTube, {"6L6", answer, "5881", "KT66", "*", "y"}), CommandEnd::kPause);
    // A substitute already on file is appended again.
    EXPECT_EQ(desk.Get("tube.dat"), kData + "6L6       5881\r\n6L6       KT66\r\n") << answer;
    EXPECT_EQ(desk.Files(), std::vector<std::string>{"tube.dat"}) << answer;
    EXPECT_TRUE(ShowsAt(desk.screen(), 20, 10, "6L6        will be entered with 2 entries.",
                        kLightBlueText));
  }
}

TEST(AddTubeTest, StarFirstEntersNothing) {
  CommandDesk desk;
  desk.Put("tube.dat", kData);
  EXPECT_EQ(desk.Run(AddTube, {"AB12", "*", "Y"}), CommandEnd::kPause);
  const Screen& s = desk.screen();
  EXPECT_TRUE(ShowsAt(s, 20, 10, "AB12       will be entered with 0 entries.", kLightBlueText));
  EXPECT_TRUE(BlankFrom(s, 1, 11));
  EXPECT_TRUE(BlankFrom(s, 1, 12));
  EXPECT_TRUE(ShowsAt(s, 1, 13, "Save this information :Y", kWhiteText));
  EXPECT_EQ(desk.Get("tube.dat"), kData);
  EXPECT_EQ(desk.Files(), std::vector<std::string>{"tube.dat"});
}

// Only "*" alone ends the entries; every other line, empty ones included, is
// a substitute of at most ten characters.
TEST(AddTubeTest, RecordsEveryEntryButTheLoneStar) {
  CommandDesk desk;
  desk.Put("tube.dat", kData);
  desk.Run(AddTube, {"AB12", "", " *", "**", "* ", "ABCDEFGHIJKL", "*", "Y"});
  EXPECT_EQ(desk.Get("tube.dat"), kData +
                                      "AB12      \r\n"
                                      "AB12       *\r\n"
                                      "AB12      **\r\n"
                                      "AB12      * \r\n"
                                      "AB12      ABCDEFGHIJ\r\n");
  const Screen& s = desk.screen();
  EXPECT_TRUE(ShowsAt(s, 20, 10, "AB12       will be entered with 5 entries.", kLightBlueText));
  const char* review[] = {"", " *", "**", "* ", "ABCDEFGHIJ"};
  for (int i = 0; i < 5; ++i) {
    const std::string shown = review[i];
    EXPECT_EQ(TextAt(s, 1, 12 + i, 80), shown + std::string(80 - shown.size(), ' ')) << i;
  }
  EXPECT_TRUE(ShowsAt(s, 1, 18, "Save this information :Y", kYellowText));
  // The prompt redraws only the ten shaded cells, so the end of the long
  // entry stays visible to their right.
  EXPECT_TRUE(ShowsAt(s, 45, 7, "*", kYellowText));
  EXPECT_TRUE(ShowsAt(s, 46, 7, kShades.substr(1), kWhiteText));
  EXPECT_TRUE(ShowsAt(s, 55, 7, "KL", kYellowText));
}

TEST(AddTubeTest, DecliningTheSaveKeepsTheEntriesInTheWorkFile) {
  for (const char* answer : {"N", "", "yes", "YE", "Y ", " y"}) {
    CommandDesk desk;
    desk.Put("tube.dat", kData);
    EXPECT_EQ(desk.Run(AddTube, {"6CA7", "EL34", "KT77", "*", answer}), CommandEnd::kPause)
        << '"' << answer << '"';
    EXPECT_EQ(desk.Get("tube.dat"), kData) << '"' << answer << '"';
    EXPECT_EQ(desk.Get("temp.tub"), "6CA7      EL34\r\n6CA7      KT77\r\n") << '"' << answer << '"';
  }
}

TEST(AddTubeTest, LeftoverWorkFileIsEmptiedFirst) {
  CommandDesk desk;
  desk.Put("tube.dat", kData);
  desk.Put("temp.tub", "OLD       JUNK\r\nOLD       MORE\r\n");
  desk.Run(AddTube, {"AB12", "CD345", "*", "Y"});
  EXPECT_EQ(desk.Get("tube.dat"), kData + "AB12      CD345\r\n");
  EXPECT_FALSE(desk.Has("temp.tub"));
}

// Appended records must be readable by later look-ups: they start on a line
// of their own and never stand behind a Ctrl-Z, however far back it is. No
// byte of the old file is lost: the end mark and what follows it move behind
// the new records.
TEST(AddTubeTest, AppendsAfterTheEndOfTheData) {
  const std::string junk(300, 'j');
  const struct {
    const char* name;
    std::string before;
    std::string after;
  } cases[] = {
      {"last line without a line end", "6L6       KT66", "6L6       KT66\r\nAB12      CD345\r\n"},
      {"last line ended by CR alone", "6L6       KT66\r", "6L6       KT66\rAB12      CD345\r\n"},
      {"Ctrl-Z end mark at the very end", "6L6       KT66\r\n\x1A",
       "6L6       KT66\r\nAB12      CD345\r\n"},
      {"Ctrl-Z more than 128 bytes back", "6L6       KT66\r\n\x1A" + junk + "\r\n",
       "6L6       KT66\r\nAB12      CD345\r\n\x1A" + junk + "\r\n"},
      {"Ctrl-Z inside the last line", "6L6       KT66\x1A" + junk,
       "6L6       KT66\r\nAB12      CD345\r\n\x1A" + junk},
      {"empty file", "", "AB12      CD345\r\n"},
  };
  for (const auto& c : cases) {
    CommandDesk desk;
    desk.Put("tube.dat", c.before);
    desk.Run(AddTube, {"AB12", "CD345", "*", "Y"});
    EXPECT_EQ(desk.Get("tube.dat"), c.after) << c.name;
    EXPECT_FALSE(desk.Has("temp.tub")) << c.name;

    // A later look-up finds the new record and the old one alike.
    desk.Run(CrossReferenceTube, {"AB12"});
    EXPECT_TRUE(ShowsAt(desk.screen(), 1, 4, "Substitute : CD345", kYellowText)) << c.name;
    if (!c.before.empty()) {
      desk.Run(CrossReferenceTube, {"6L6"});
      EXPECT_TRUE(ShowsAt(desk.screen(), 1, 4, "Substitute : KT66", kYellowText)) << c.name;
    }
  }
}

// Keys typed in advance, with the files changed just before key number `at`
// is read: what another run of the program may do while this one waits.
class MeddlingTerminal final : public Terminal {
 public:
  MeddlingTerminal(std::string keys, std::size_t at, std::function<void()> meddle)
      : keys_(std::move(keys)), at_(at), meddle_(std::move(meddle)) {}
  void Present(const Screen&) override {}
  void Beep() override {}
  Input ReadKey() override {
    if (read_ == at_) meddle_();
    if (read_ == keys_.size()) throw testing::ScriptExhausted();
    return {Event::kKey, static_cast<unsigned char>(keys_[read_++])};
  }
  void DiscardPendingInput() override {}
  void Restore() override {}
  void Farewell(std::string_view) override {}

 private:
  std::string keys_;
  std::size_t at_;
  std::function<void()> meddle_;
  std::size_t read_ = 0;
};

// Where the data ends is learnt during the look-up; if the file has changed
// by the time of the save, the records still go right after its new data.
TEST(AddTubeTest, SavesAfterTheDataAsItIsAtTheSave) {
  const std::string junk(300, 'j');
  const struct {
    const char* name;
    std::string meanwhile;
  } cases[] = {
      {"grown", kData + "6V6       6F6\r\n"},
      {"shrunk", "6V6       6F6\r\n"},
      {"cut by a Ctrl-Z far back", "6V6       6F6\r\n\x1A" + junk + kData},
  };
  const std::string before_save = "AB12\rCD345\r*\r";
  for (const auto& c : cases) {
    TempDir dir(true);
    WriteFile(dir.PathOf("tube.dat"), kData);
    MeddlingTerminal terminal(before_save + "Y\r", before_save.size(),
                              [&] { WriteFile(dir.PathOf("tube.dat"), c.meanwhile); });
    Console console(terminal, MakeAttribute(kWhite, kBlack));
    PrinterChannel printer("/dev/null");
    Devices devices{console, printer};
    EXPECT_EQ(AddTube(devices), CommandEnd::kPause) << c.name;
    const std::size_t end = std::min(c.meanwhile.find('\x1A'), c.meanwhile.size());
    EXPECT_EQ(ReadFile(dir.PathOf("tube.dat")),
              c.meanwhile.substr(0, end) + "AB12      CD345\r\n" + c.meanwhile.substr(end))
        << c.name;
  }
}

TEST(AddTubeTest, MissingFileIsReportedAndNothingIsCreated) {
  CommandDesk desk;
  EXPECT_EQ(desk.Run(AddTube, {"AB12"}), CommandEnd::kPause);
  const Screen& s = desk.screen();
  EXPECT_TRUE(ShowsAt(s, 5, 5, "Tube Number :AB12", kWhiteText));
  EXPECT_TRUE(ShowsAt(s, 5, 6, "Cannot find tube.dat", kLightRedText));
  EXPECT_TRUE(BlankFrom(s, 25, 6));
  EXPECT_TRUE(BlankFrom(s, 1, 7));
  EXPECT_TRUE(desk.Files().empty());
}

}  // namespace
}  // namespace fil
