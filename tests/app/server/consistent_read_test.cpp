#include "app/server/consistent_read.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/temp_dir.h"

namespace fil {
namespace {

using testing::TempDir;

// A read that sees what tube.dat holds, and changes a file while it reads
// for as many times as `changes` says.
struct ChangingRead {
  const TempDir& folder;
  int changes;
  const char* changed_file;
  int reads = 0;

  JsonAnswer operator()() {
    ++reads;
    JsonAnswer answer{folder.Read("tube.dat"), reads};
    if (changes-- > 0) {
      const std::string now = folder.Exists(changed_file) ? folder.Read(changed_file) : "";
      folder.Write(changed_file, now + "6V6       EL84\r\n");
    }
    return answer;
  }
};

TEST(ConsistentReadTest, ReadsAgainWhileEitherFileChangesUnderTheRead) {
  struct Case {
    const char* changed_file;
    int changes;
    int reads;  // 0: it gives up
  };
  const Case cases[] = {
      {"tube.dat", 0, 1},  {"tube.dat", 1, 2},  {"tube.dat", 3, 4},
      {"notes.dat", 1, 2}, {"notes.dat", 2, 3}, {"tube.dat", 8, 0},
  };
  for (const Case& c : cases) {
    const TempDir folder(true);
    folder.Write("tube.dat", "6L6       KT66\r\n");
    ChangingRead read{folder, c.changes, c.changed_file};
    const std::string what = std::string(c.changed_file) + " " + std::to_string(c.changes);
    if (c.reads == 0) {
      EXPECT_THROW(ReadConsistently(std::ref(read)), FilesKeptChanging) << what;
      continue;
    }
    const JsonAnswer answer = ReadConsistently(std::ref(read));
    EXPECT_EQ(read.reads, c.reads) << what;
    // The answer is the last read's, made from the files as they now stand.
    EXPECT_EQ(answer.found, c.reads) << what;
    EXPECT_EQ(answer.document, folder.Read("tube.dat")) << what;
  }
}

TEST(ConsistentReadTest, AReplacedFileOfTheSameSizeCountsAsAChange) {
  const TempDir folder(true);
  folder.Write("tube.dat", "6L6       KT66\r\n");
  const FilePair before = CurrentFilePair();
  // Written aside and renamed over, as the program replaces a file.
  folder.Write("temp.tub", "6L6       5881\r\n");
  std::filesystem::rename(folder.PathOf("temp.tub"), folder.PathOf("tube.dat"));
  EXPECT_FALSE(SameFiles(before, CurrentFilePair()));
  EXPECT_TRUE(SameFiles(CurrentFilePair(), CurrentFilePair()));
  // A notes file that appears is a change too.
  const FilePair without_notes = CurrentFilePair();
  folder.Write("notes.dat", "");
  EXPECT_FALSE(SameFiles(without_notes, CurrentFilePair()));
}

// A read that counts how often it ran and answers with what tube.dat holds.
struct CountedRead {
  const TempDir& folder;
  int reads = 0;
  JsonAnswer operator()() {
    ++reads;
    return {folder.Read("tube.dat"), 1};
  }
};

TEST(ConsistentReadTest, AnswersAreKeptOnlyWhileTheFilesStandAsTheyWere) {
  const TempDir folder(true);
  folder.Write("tube.dat", "6L6       KT66\r\n");
  // Files changed any time before the read count as settled.
  KeptAnswers kept(1 << 20, std::chrono::milliseconds(-3'600'000));
  CountedRead read{folder};
  const auto ask = [&](const std::string& question) {
    const int before = read.reads;
    EXPECT_EQ(kept.Answer(question, std::ref(read)).document, folder.Read("tube.dat")) << question;
    return read.reads - before;  // 1: read, 0: kept
  };
  EXPECT_EQ(ask("6L6"), 1);
  EXPECT_EQ(ask("6L6"), 0);
  EXPECT_EQ(ask("6V6"), 1);
  EXPECT_EQ(ask("6V6"), 0);
  // Appended to; replaced by one of the same size; notes added, then changed.
  const auto change = [&](const std::string& name, const std::string& bytes) {
    folder.Write("temp.tub", bytes);
    std::filesystem::rename(folder.PathOf("temp.tub"), folder.PathOf(name));
  };
  change("tube.dat", "6L6       KT66\r\n6L6       5881\r\n");
  EXPECT_EQ(ask("6L6"), 1);
  EXPECT_EQ(ask("6V6"), 1);
  change("tube.dat", "6L6       KT66\r\n6L6       7581\r\n");
  EXPECT_EQ(ask("6L6"), 1);
  EXPECT_EQ(ask("6L6"), 0);
  change("notes.dat", "6L6       KT66\tone\r\n");
  EXPECT_EQ(ask("6L6"), 1);
  change("notes.dat", "6L6       KT66\ttwo\r\n");
  EXPECT_EQ(ask("6L6"), 1);
  EXPECT_EQ(ask("6L6"), 0);
}

TEST(ConsistentReadTest, FilesChangedMomentsAgoAreReadForEveryAnswer) {
  const TempDir folder(true);
  folder.Write("tube.dat", "6L6       KT66\r\n");
  KeptAnswers kept;
  CountedRead read{folder};
  kept.Answer("6L6", std::ref(read));
  kept.Answer("6L6", std::ref(read));
  EXPECT_EQ(read.reads, 2);
}

TEST(ConsistentReadTest, KeptAnswersStartAgainWhenTheyFillTheirRoom) {
  const TempDir folder(true);
  folder.Write("tube.dat", std::string(100, 'x'));
  KeptAnswers kept(250, std::chrono::milliseconds(-3'600'000));
  CountedRead read{folder};
  for (const char* question : {"A", "B", "A", "B", "C", "A", "C"}) {
    kept.Answer(question, std::ref(read));
  }
  // A and B fill the room; C drops them, so A is read again and C kept.
  EXPECT_EQ(read.reads, 4);
}

}  // namespace
}  // namespace fil
