// The record pass (the look-ups of C and P, A's count) and D's copy, held to
// the reading rules as tests/support/record_model.h writes them out: on
// records placed byte for byte around the boundary between two reads, on
// lines longer than a read, and on many small files of the bytes the rules
// are about.

#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "store/substitution_file.h"
#include "tests/support/record_fixtures.h"
#include "tests/support/record_model.h"
#include "tests/support/temp_dir.h"

namespace fil {
namespace {

using testing::FillerRecords;
using testing::ModelCopy;
using testing::ModelRecord;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

constexpr char kName[] = "tube.dat";
constexpr char kCopyName[] = "temp.tub";
constexpr char kKey[] = "6L6       ";
// Reads of a few KiB: the pass treats every size alike, and the fixtures that
// place bytes around the boundary between two reads stay small.
constexpr std::size_t kBlock = 4096;

// Shared by every fixture: a file keeps its buffers from one open to the
// next, which spares the many small fixtures most of their cost.
TextFile& Input() {
  static TextFile file(kName, nullptr, kBlock);
  return file;
}
TextFile& Output() {
  static TextFile file(kCopyName);
  return file;
}

// What the pass hands on, and where it stopped reading: the end of the data,
// where A appends.
struct Reading {
  std::vector<ModelRecord> records;
  std::uint64_t data_end = 0;
};

Reading Scan(std::size_t limit) {
  TextFile& file = Input();
  file.OpenForReading();
  Reading reading;
  ScanSubstitutions(file, limit, [&](std::string_view key, std::string_view substitute) {
    reading.records.push_back({std::string(key), std::string(substitute)});
  });
  reading.data_end = file.Position();  // the scan has closed the file
  return reading;
}

ModelCopy CopyDeletingTheKey() {
  TextFile& in = Input();
  TextFile& out = Output();
  in.OpenForReading();
  out.CreateForWriting();
  const CopyCounts counts = CopyRecordsExcept(in, kKey, out);
  in.CloseFile();
  out.CloseFile();
  return {ReadFile(kCopyName), counts.read, counts.copied};
}

// Where two readings part, shortened: the files run to megabytes.
std::string FirstDifference(const std::vector<ModelRecord>& got,
                            const std::vector<ModelRecord>& want) {
  std::size_t i = 0;
  while (i < got.size() && i < want.size() && got[i] == want[i]) ++i;
  std::ostringstream out;
  out << got.size() << " records instead of " << want.size() << "; record " << i;
  auto show = [&](const std::vector<ModelRecord>& records) {
    if (i >= records.size()) return std::string("(none)");
    return "\"" + records[i].key + "\" \"" + records[i].substitute.substr(0, 40) + "\"";
  };
  out << " is " << show(got) << " instead of " << show(want);
  return out.str();
}

void ExpectFollowsTheRules(const std::string& bytes, const std::string& what) {
  WriteFile(kName, bytes);
  for (std::size_t limit : {kLookupLimit, kCopyLimit}) {
    const Reading reading = Scan(limit);
    const std::vector<ModelRecord> expected = testing::ModelRecords(bytes, limit);
    EXPECT_TRUE(reading.records == expected)
        << what << ", limit " << limit << ": " << FirstDifference(reading.records, expected);
    EXPECT_EQ(reading.data_end, testing::ModelDataEnd(bytes)) << what << ", limit " << limit;
  }
  const ModelCopy copy = CopyDeletingTheKey();
  const ModelCopy expected = testing::ModelCopyExcept(bytes, kKey);
  EXPECT_EQ(copy.read, expected.read) << what;
  EXPECT_EQ(copy.copied, expected.copied) << what;
  EXPECT_TRUE(copy.bytes == expected.bytes) << what << ": the copy differs";
}

TEST(RecordPass, FollowsTheRulesAroundTheBoundaryBetweenTwoReads) {
  // `first` ends exactly where the first read ends, `second` opens the next.
  const struct {
    const char* name;
    std::string first;
    std::string second;
  } cases[] = {
      {"CR last, its LF first", "6L6       A\r", "\n6L6       B\r\nEL34      C\r\n"},
      {"CR LF last", "6L6       A\r\n", "6L6       B\r\n"},
      {"CR alone last", "6L6       A\r", "6L6       B\r\n"},
      {"an empty line split", "EL34      A\r\n\r", "\n6L6       B\r\n"},
      {"key split", "6L6  ", "     B\r\nEL34      C\r\n"},
      {"substitute split", "6L6       sub", "stitute\r\n"},
      {"LF last, CR first", "EL34      A\n", "\r6L6       B\r\n"},
      {"Ctrl-Z last", "6L6       A\x1A", "6L6       B\r\n"},
      {"CR last, Ctrl-Z first", "6L6       A\r", "\x1A\n6L6       B\r\n"},
      {"Ctrl-Z first, inside a line", "6L6       A", "\x1A\r\n6L6       B\r\n"},
      {"Ctrl-Z first, at a line start", "6L6       A\r\n", "\x1A"},
      {"open last line up to the end", "EL34      A\r\n6L6       B", ""},
      {"the file's last byte a CR", "EL34      A\r\n6L6       B\r", ""},
  };
  TempDir dir(true);
  // The boundary exactly between the two, and up to three bytes to either side.
  for (const auto& c : cases) {
    for (std::size_t later = 0; later <= 6; ++later) {
      const std::size_t filler = kBlock + later - 3 - c.first.size();
      ExpectFollowsTheRules(
          FillerRecords(filler) + c.first + c.second,
          std::string(c.name) + ", the data moved by " + std::to_string(later) + " - 3 bytes");
    }
    if (HasFailure()) return;
  }
}

TEST(RecordPass, FollowsTheRulesOnLinesLongerThanARead) {
  TempDir dir(true);
  const std::string deleted = kKey + std::string(kBlock + 333, 'L');
  const std::string kept = "EL34      " + std::string(kBlock * 2, 'x');
  ExpectFollowsTheRules(deleted + "\r\n" + kept + "\r" + FillerRecords(5000) + deleted,
                        "long lines, deleted and kept");
  ExpectFollowsTheRules(kept + "\x1A" + kKey + "after the end\r\n", "a long line up to a Ctrl-Z");
  // The read fills up to the CR; its LF opens the next read.
  ExpectFollowsTheRules(kKey + std::string(kBlock - 11, 'L') + "\r\n" + kKey + "next\r\n",
                        "a line that fills a read up to its CR");
}

// Record-like lines with every kind of damage: keys that match, short keys,
// substitutes up to past both limits, LFs and blanks inside, CR alone, CR LF
// or no line end, and now and then a Ctrl-Z.
std::string RecordLikeBytes(std::mt19937& random, std::size_t lines) {
  static const char* const kKeys[] = {kKey, "EL34      ", "6L6", "", "6L6      X", "          "};
  static const char kFieldBytes[] = "ab \n\n \r1";
  auto below = [&](std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(random);
  };
  std::string bytes;
  for (std::size_t i = 0; i < lines; ++i) {
    bytes += kKeys[below(std::size(kKeys))];
    const std::size_t length = below(4) == 0 ? below(300) : below(12);
    for (std::size_t c = 0; c < length; ++c) {
      bytes += kFieldBytes[below(sizeof kFieldBytes - 2)];  // no CR inside a field
    }
    const char* const kEnds[] = {"\r", "\n", "", "\r\n", "\r\n", "\r\n", "\r\n", "\r\n"};
    bytes += kEnds[below(std::size(kEnds))];
    if (below(60) == 0) bytes += '\x1A';
  }
  return bytes;
}

// Any bytes, but mostly the ones the rules single out.
std::string BiasedRandomBytes(std::mt19937& random, std::size_t size) {
  static const char kBiased[] = {'\r', '\n', '\r', '\n', ' ', ' ', '6', 'L', '\x1A'};
  std::string bytes;
  for (std::size_t i = 0; i < size; ++i) {
    const std::uint32_t pick = random() % 64;
    bytes += pick < std::size(kBiased) ? kBiased[pick] : static_cast<char>(random() % 256);
    // Ctrl-Z would end most files early; let them be rare.
    if (bytes.back() == '\x1A' && random() % 8 != 0) bytes.back() = '\r';
  }
  return bytes;
}

TEST(RecordPass, FollowsTheRulesOnSmallFilesOfEveryKind) {
  TempDir dir(true);
  std::mt19937 random(20240611);
  for (int i = 0; i < 100; ++i) {
    ExpectFollowsTheRules(RecordLikeBytes(random, 1 + random() % 40),
                          "record-like file " + std::to_string(i));
    ExpectFollowsTheRules(BiasedRandomBytes(random, random() % 400),
                          "random file " + std::to_string(i));
    if (HasFailure()) return;
  }
}

}  // namespace
}  // namespace fil
