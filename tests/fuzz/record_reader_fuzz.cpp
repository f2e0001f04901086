// The input bytes are a substitution file. The real reader must give exactly
// the records that a plain model of the reading rules gives, at both read
// limits; and a copy made the way a deletion keeps records (field by field,
// and by the deletion's own pass) must keep every record whole, each ended by
// CR LF, and end where its data ends.
//
// Inputs whose size leaves 31 modulo 32 are placed behind a filler line so that
// a read block boundary falls inside them: lines, CR LF pairs and Ctrl-Zs
// then straddle two reads.

#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files/text_file.h"
#include "store/substitution_file.h"

namespace fil {
namespace {

constexpr char kCarriageReturn = '\r';
constexpr char kLineFeed = '\n';
constexpr char kEndOfData = '\x1A';

void Require(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "record reader: %s\n", what);
  std::abort();
}

// The reading rules written out directly: the data ends at the first Ctrl-Z;
// a line ends at a CR together with one LF directly after it; any other LF is
// an ordinary character; the last line needs no line end; no data, no line.
std::vector<std::string> ModelLines(std::string_view bytes) {
  bytes = bytes.substr(0, bytes.find(kEndOfData));
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < bytes.size()) {
    std::size_t end = bytes.find(kCarriageReturn, at);
    if (end == std::string_view::npos) end = bytes.size();
    lines.emplace_back(bytes.substr(at, end - at));
    at = end;
    if (at < bytes.size()) ++at;  // the CR
    if (at < bytes.size() && bytes[at] == kLineFeed) ++at;
  }
  return lines;
}

// A line as a record: the first ten characters are the key, the next up to
// `limit` the substitute.
SubstitutionRecord ModelRecord(const std::string& line, std::size_t limit) {
  const std::size_t key_length = std::min(line.size(), kKeyLength);
  return {line.substr(0, key_length), line.substr(key_length, limit)};
}

bool SameRecords(const std::vector<SubstitutionRecord>& a,
                 const std::vector<SubstitutionRecord>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].key != b[i].key || a[i].substitute != b[i].substitute) return false;
  }
  return true;
}

std::vector<SubstitutionRecord> ModelRecords(const std::vector<std::string>& lines,
                                             std::size_t limit) {
  std::vector<SubstitutionRecord> records;
  for (const std::string& line : lines) records.push_back(ModelRecord(line, limit));
  return records;
}

struct Reading {
  std::vector<SubstitutionRecord> records;
  std::uint64_t data_end = 0;
};

Reading ReadAll(TextFile& file, std::size_t limit) {
  Reading reading;
  file.OpenForReading();
  ScanRecords(file, limit, [&](std::string_view key, std::string_view substitute) {
    reading.records.push_back({std::string(key), std::string(substitute)});
  });
  reading.data_end = file.Position();
  file.CloseFile();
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

// Copies every record whose key field is not `deleted` field by field: the
// key field, the rest of the line however long, CR LF.
void CopyKeeping(TextFile& file, TextFile& work, const TubeKey& deleted) {
  file.OpenForReading();
  work.CreateForWriting();
  std::string key_field;
  while (!file.AtEndOfFile()) {
    file.ReadField(kKeyLength, key_field);
    if (KeyMatches(key_field, deleted)) {
      file.SkipRestOfLine();
      continue;
    }
    work.WriteText(key_field);
    file.CopyRestOfLine(work);
    work.WriteLine();
  }
  file.CloseFile();
  work.CloseFile();
}

std::string g_folder;
// Kept from one input to the next: a file's buffers are made once, as they
// would be for one file read many times, and the inputs run many times faster.
TextFile* g_original = nullptr;
TextFile* g_copy = nullptr;

void RemoveFolder() {
  if (g_folder.empty()) return;
  ::unlink((g_folder + "/tube.dat").c_str());
  ::unlink((g_folder + "/temp.tub").c_str());
  ::rmdir(g_folder.c_str());
}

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
  std::string folder = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
  folder += "/fil-record-fuzz-XXXXXX";
  fil::Require(::mkdtemp(folder.data()) != nullptr, "cannot make a scratch folder");
  fil::g_folder = folder;
  static fil::TextFile original(fil::g_folder + "/tube.dat");
  static fil::TextFile copy(fil::g_folder + "/temp.tub");
  fil::g_original = &original;
  fil::g_copy = &copy;
  std::atexit(fil::RemoveFolder);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace fil;
  TextFile& original = *g_original;
  TextFile& copy = *g_copy;
  const std::string bytes = BuildFile(data, size);
  WriteWholeFile(original.name(), bytes);

  const std::vector<std::string> lines = ModelLines(bytes);
  const std::size_t data_end = std::min(bytes.find(kEndOfData), bytes.size());
  // Longer than any line, so substitutes are read whole.
  const std::size_t whole = bytes.size() + 1;

  for (const std::size_t limit : {kLookupLimit, kCopyLimit, whole}) {
    const Reading reading = ReadAll(original, limit);
    Require(SameRecords(reading.records, ModelRecords(lines, limit)), "records differ from model");
    Require(reading.data_end == data_end, "reading stopped elsewhere than the end of the data");
  }
  {
    // The closing scan sees the same records and leaves the file closed.
    std::vector<SubstitutionRecord> records;
    original.OpenForReading();
    ScanOpenFile(original, kCopyLimit, [&](std::string_view key, std::string_view substitute) {
      records.push_back({std::string(key), std::string(substitute)});
    });
    Require(!original.IsOpen(), "scan left the file open");
    Require(SameRecords(records, ModelRecords(lines, kCopyLimit)), "closing scan differs");
  }

  // Delete the tube of the first line, if its key is a whole key.
  const TubeKey deleted =
      PadTubeNumber(lines.empty() ? std::string() : ModelRecord(lines[0], 0).key);
  CopyKeeping(original, copy, deleted);
  std::vector<std::string> kept;
  std::string expected_copy;
  for (const std::string& line : lines) {
    if (ModelRecord(line, 0).key == deleted) continue;
    kept.push_back(line);
    expected_copy += line + "\r\n";
  }
  const std::string copied = ReadWholeFile(copy.name());
  Require(copied == expected_copy, "copy does not hold the kept lines, each ended by CR LF");

  // The deletion's own pass must make the same copy and count alike.
  original.OpenForReading();
  copy.CreateForWriting();
  const CopyCounts counts = CopyRecordsExcept(original, deleted, copy);
  Require(original.Position() == data_end, "deletion's pass stopped before the end of the data");
  original.CloseFile();
  copy.CloseFile();
  Require(ReadWholeFile(copy.name()) == expected_copy, "deletion's pass made another copy");
  Require(counts.read == static_cast<long long>(lines.size()) &&
              counts.copied == static_cast<long long>(kept.size()),
          "deletion's pass counted wrongly");
  const Reading reread = ReadAll(copy, whole);
  Require(SameRecords(reread.records, ModelRecords(kept, whole)), "copy reads back differently");
  Require(reread.data_end == copied.size(), "copy has bytes after its data");
  return 0;
}
