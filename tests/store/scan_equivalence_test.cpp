// The scans take whole lines straight from the read buffer and fall back to
// field-by-field reading only where a line runs across the buffer's end.
// These tests hold them to the field-by-field rules themselves on generated
// files full of what the rules are about: CRs, LFs, Ctrl-Zs, blanks, short
// and long lines, and lines across the read buffer's boundary.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <iterator>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "store/substitution_file.h"
#include "tests/support/temp_dir.h"

namespace fil {
namespace {

using testing::TempDir;
using testing::WriteFile;
using Records = std::vector<std::pair<std::string, std::string>>;

constexpr char kName[] = "tube.dat";
constexpr char kCopyName[] = "temp.tub";
constexpr char kKey[] = "K1        ";

// The whole file; one read, since some of these files are large.
std::string ReadBytes(const char* name) {
  std::string bytes;
  if (std::FILE* file = std::fopen(name, "rb")) {
    char block[1 << 16];
    std::size_t got;
    while ((got = std::fread(block, 1, sizeof block, file)) > 0) bytes.append(block, got);
    std::fclose(file);
  }
  return bytes;
}

// Shared by every fixture: a file keeps its buffers from one open to the
// next, which spares the many small fixtures most of their cost.
TextFile& Input() {
  static TextFile file(kName);
  return file;
}
TextFile& Output() {
  static TextFile file(kCopyName);
  return file;
}

// What a scan yields: the records, and where reading stopped (the data end
// that a later append relies on).
struct ScanResult {
  Records records;
  std::uint64_t position = 0;
  bool operator==(const ScanResult&) const = default;
};

ScanResult ReferenceScan(std::size_t limit) {
  TextFile& file = Input();
  file.OpenForReading();
  ScanResult result;
  std::string key;
  std::string substitute;
  while (!file.AtEndOfFile()) {
    file.ReadField(kKeyLength, key);
    file.ReadField(limit, substitute);
    file.SkipRestOfLine();
    result.records.emplace_back(key, substitute);
  }
  result.position = file.Position();
  return result;
}

ScanResult FastScan(std::size_t limit) {
  TextFile& file = Input();
  file.OpenForReading();
  ScanResult result;
  ScanRecords(file, limit, [&](std::string_view key, std::string_view substitute) {
    result.records.emplace_back(key, substitute);
  });
  result.position = file.Position();
  return result;
}

// What the delete's pass leaves: the work file and its two counts.
struct CopyResult {
  std::string bytes;
  long long read = 0;
  long long copied = 0;
  bool operator==(const CopyResult&) const = default;
};

CopyResult ReferenceCopy() {
  TextFile& in = Input();
  TextFile& out = Output();
  in.OpenForReading();
  out.CreateForWriting();
  CopyResult result;
  std::string key;
  while (!in.AtEndOfFile()) {
    ++result.read;
    in.ReadField(kKeyLength, key);
    if (KeyMatches(key, kKey)) {
      in.SkipRestOfLine();
      continue;
    }
    out.WriteText(key);
    in.CopyRestOfLine(out);
    out.WriteLine();
    ++result.copied;
  }
  in.CloseFile();
  out.CloseFile();
  result.bytes = ReadBytes(kCopyName);
  return result;
}

CopyResult FastCopy() {
  TextFile& in = Input();
  TextFile& out = Output();
  in.OpenForReading();
  out.CreateForWriting();
  const CopyCounts counts = CopyRecordsExcept(in, kKey, out);
  in.CloseFile();
  out.CloseFile();
  return {ReadBytes(kCopyName), counts.read, counts.copied};
}

// Record-like lines with every kind of damage: keys that match, short keys,
// substitutes up to past both limits, LFs and blanks inside, CR alone, CR LF
// or no line end, and now and then a Ctrl-Z.
std::string RecordLikeBytes(std::mt19937& random, std::size_t lines) {
  static const char* const kKeys[] = {kKey, "K2        ", "K1", "", "K1       X", "          "};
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
    switch (below(8)) {
      case 0:
        bytes += '\r';
        break;
      case 1:
        bytes += '\n';
        break;
      case 2:
        break;
      default:
        bytes += "\r\n";
    }
    if (below(60) == 0) bytes += '\x1A';
  }
  return bytes;
}

// Any bytes, but mostly the ones the rules single out.
std::string BiasedRandomBytes(std::mt19937& random, std::size_t size) {
  static const char kBiased[] = {'\r', '\n', '\r', '\n', ' ', ' ', 'K', '1', '\x1A'};
  std::string bytes;
  for (std::size_t i = 0; i < size; ++i) {
    const std::uint32_t pick = random() % 64;
    bytes += pick < std::size(kBiased) ? kBiased[pick] : static_cast<char>(random() % 256);
    // Ctrl-Z would end most files early; let them be rare.
    if (bytes.back() == '\x1A' && random() % 8 != 0) bytes.back() = '\r';
  }
  return bytes;
}

// Plain records up to `size` bytes, the last line cut short at `size`, so that
// whatever follows starts at a chosen distance from the read buffer's end.
std::string Filler(std::size_t size) {
  // Long lines: few records, so the test spends its time at the boundary.
  const std::string line = "K2        " + std::string(200, 'f') + "\r\n";
  std::string bytes;
  while (bytes.size() + line.size() <= size) bytes += line;
  bytes.append(size - bytes.size(), 'z');
  return bytes;
}

void ExpectSameReading(const std::string& bytes, const std::string& what) {
  WriteFile(kName, bytes);
  for (std::size_t limit : {kLookupLimit, kCopyLimit}) {
    EXPECT_EQ(FastScan(limit), ReferenceScan(limit)) << what << ", limit " << limit;
  }
  EXPECT_EQ(FastCopy(), ReferenceCopy()) << what;
}

TEST(ScanEquivalence, SmallFilesReadAsFieldByField) {
  TempDir dir(true);
  std::mt19937 random(20240611);
  for (int i = 0; i < 100; ++i) {
    ExpectSameReading(RecordLikeBytes(random, 1 + random() % 40),
                      "record-like file " + std::to_string(i));
    ExpectSameReading(BiasedRandomBytes(random, random() % 400),
                      "random file " + std::to_string(i));
    if (HasFailure()) return;
  }
}

TEST(ScanEquivalence, LinesAcrossTheReadBufferBoundary) {
  TempDir dir(true);
  std::mt19937 random(7);
  // Every distance from the boundary that a CR, its LF, a short key or a
  // Ctrl-Z can fall at, and then some random ones.
  for (std::size_t back = 0; back < 16; ++back) {
    std::string bytes = Filler(TextFile::kReadBlock - back);
    bytes += back % 2 ? RecordLikeBytes(random, 30) : BiasedRandomBytes(random, 200);
    ExpectSameReading(bytes, "content from " + std::to_string(back) + " bytes before the boundary");
    if (HasFailure()) return;
  }
}

TEST(ScanEquivalence, LinesLongerThanTheReadBuffer) {
  TempDir dir(true);
  const std::string long_line = std::string(kKey) + std::string(TextFile::kReadBlock + 333, 'L');
  const std::string kept = "K2        " + std::string(TextFile::kReadBlock * 2, 'x');
  ExpectSameReading(long_line + "\r\n" + kept + "\r" + Filler(5000) + "\r\n" + long_line,
                    "long lines, matching and kept");
  ExpectSameReading(kept + "\x1A" + "K1        after the end\r\n", "a long line up to a Ctrl-Z");
}

}  // namespace
}  // namespace fil
