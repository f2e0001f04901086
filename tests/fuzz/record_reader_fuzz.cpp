// The input bytes are a substitution file. The record pass must give exactly
// the records that the reading rules give (tests/support/record_model.h), at
// both read limits, and stop where the data ends; the deletion's copy must
// keep every other line whole, each ended by CR LF, and count alike.
//
// Inputs whose size leaves 31 modulo 32 are placed behind a filler line so that
// a read block boundary falls inside them: lines, CR LF pairs and Ctrl-Zs
// then straddle two reads.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files/text_file.h"
#include "store/substitution_file.h"
#include "tests/support/record_model.h"
#include "tests/support/temp_dir.h"

namespace fil {
namespace {

void Require(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "record reader: %s\n", what);
  std::abort();
}

struct Reading {
  std::vector<testing::ModelRecord> records;
  std::uint64_t data_end = 0;
};

Reading ReadAll(TextFile& file, std::size_t limit) {
  Reading reading;
  file.OpenForReading();
  ScanSubstitutions(file, limit, [&](std::string_view key, std::string_view substitute) {
    reading.records.push_back({std::string(key), std::string(substitute)});
  });
  reading.data_end = file.Position();  // the scan has closed the file
  return reading;
}

void WriteWholeFile(const std::string& path, std::string_view bytes) {
  std::FILE* out = std::fopen(path.c_str(), "wb");
  Require(out != nullptr, "cannot create the input file");
  Require(std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size(), "short write");
  Require(std::fclose(out) == 0, "cannot close the input file");
}

std::string ReadWholeFile(const std::string& path) {
  std::FILE* in = std::fopen(path.c_str(), "rb");
  Require(in != nullptr, "cannot open the copy");
  std::string bytes;
  char block[65536];
  std::size_t got;
  while ((got = std::fread(block, 1, sizeof block, in)) > 0) bytes.append(block, got);
  std::fclose(in);
  return bytes;
}

// Kept from one input to the next: a file's buffers are made once, as they
// would be for one file read many times, and the inputs run many times faster.
TextFile* g_original = nullptr;
TextFile* g_copy = nullptr;

std::string BuildFile(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  if (size % 32 != 31) return std::string(input);
  // The boundary falls `shift` bytes into the input.
  const std::size_t shift = data[0] % (size + 1);
  std::string bytes(TextFile::kReadBlock - shift - 2, 'x');
  bytes += "\r\n";
  bytes += input;
  return bytes;
}

}  // namespace
}  // namespace fil

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // A memory file system where there is one: every input is written twice.
  // The files go before their folder, which goes when the fuzzer ends.
  static const fil::testing::TempDir folder(false,
                                            ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp");
  static fil::TextFile original(folder.PathOf("tube.dat").string());
  static fil::TextFile copy(folder.PathOf("temp.tub").string());
  fil::g_original = &original;
  fil::g_copy = &copy;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace fil;
  TextFile& original = *g_original;
  TextFile& copy = *g_copy;
  const std::string bytes = BuildFile(data, size);
  WriteWholeFile(original.name(), bytes);

  const std::size_t data_end = testing::ModelDataEnd(bytes);
  // Longer than any line, so substitutes are read whole.
  const std::size_t whole = bytes.size() + 1;
  for (const std::size_t limit : {kLookupLimit, kCopyLimit, whole}) {
    const Reading reading = ReadAll(original, limit);
    Require(reading.records == testing::ModelRecords(bytes, limit),
            "records differ from the rules");
    Require(reading.data_end == data_end, "reading stopped elsewhere than the end of the data");
  }

  // Delete the tube of the first line, whatever its key.
  const std::vector<std::string_view> lines = testing::ModelLines(bytes);
  std::string deleted(lines.empty() ? std::string_view() : lines[0].substr(0, 10));
  deleted.resize(10, ' ');
  original.OpenForReading();
  copy.CreateForWriting();
  const CopyCounts counts = CopyRecordsExcept(original, deleted, copy);
  Require(original.Position() == data_end, "deletion's pass stopped before the end of the data");
  original.CloseFile();
  copy.CloseFile();
  const testing::ModelCopy expected = testing::ModelCopyExcept(bytes, deleted);
  Require(ReadWholeFile(copy.name()) == expected.bytes,
          "copy does not hold the kept lines, each ended by CR LF");
  Require(counts.read == expected.read && counts.copied == expected.copied,
          "deletion's pass counted wrongly");
  return 0;
}
