#include "bench/tube_data.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace fil::bench {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
constexpr std::size_t kAlphabetSize = sizeof kAlphabet - 1;
constexpr std::size_t kKeyWidth = 10;
// The byte count of a finished file is kept beside it; a file without one
// was cut short and is made again.
constexpr char kStampSuffix[] = ".bytes";

// Small, fast and the same on every machine, so a file made again is the
// same file.
class Random {
 public:
  explicit Random(std::uint64_t seed) noexcept : state_(seed * 0x9E3779B97F4A7C15ULL + 1) {}
  std::uint64_t Next() noexcept {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    return state_;
  }
  std::size_t Below(std::size_t n) noexcept { return static_cast<std::size_t>(Next() % n); }

 private:
  std::uint64_t state_;
};

void Fail(const std::string& what) { throw std::runtime_error(what + ": " + std::strerror(errno)); }

void WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t put = ::write(fd, data, size);
    if (put <= 0) Fail("writing the data set");
    data += put;
    size -= static_cast<std::size_t>(put);
  }
}

std::filesystem::path StampOf(const std::filesystem::path& file) {
  return file.string() + kStampSuffix;
}

// A record with a key of 3 to 8 characters (or `key`, when given) padded to
// ten and a substitute of 3 to 9, CR LF.
void AppendRecord(Random& random, std::string_view key, std::vector<char>& block) {
  const std::size_t start = block.size();
  if (key.empty()) {
    const std::size_t key_length = 3 + random.Below(6);
    for (std::size_t c = 0; c < key_length; ++c) {
      block.push_back(kAlphabet[random.Below(kAlphabetSize)]);
    }
  } else {
    block.insert(block.end(), key.begin(), key.end());
  }
  block.resize(start + kKeyWidth, ' ');
  const std::size_t substitute_length = 3 + random.Below(7);
  for (std::size_t c = 0; c < substitute_length; ++c) {
    block.push_back(kAlphabet[random.Below(kAlphabetSize)]);
  }
  block.push_back('\r');
  block.push_back('\n');
}

// Writes `records` records, each appended to a block by append(i, block),
// through a partial file put in place at the end, its size stamped beside
// it. Returns the size.
std::uint64_t WriteDataSet(const std::filesystem::path& file, std::uint64_t records,
                           const std::function<void(std::uint64_t, std::vector<char>&)>& append) {
  const std::filesystem::path partial = file.string() + ".part";
  const int fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) Fail("creating " + partial.string());
  std::vector<char> block;
  block.reserve(1 << 20);
  std::uint64_t bytes = 0;
  for (std::uint64_t i = 0; i < records; ++i) {
    append(i, block);
    if (block.size() >= (1 << 20) - 64) {
      WriteAll(fd, block.data(), block.size());
      bytes += block.size();
      block.clear();
    }
  }
  WriteAll(fd, block.data(), block.size());
  bytes += block.size();
  if (::fsync(fd) != 0 || ::close(fd) != 0) Fail("closing " + partial.string());
  std::filesystem::rename(partial, file);
  std::ofstream(StampOf(file)) << bytes << '\n';
  return bytes;
}

std::uint64_t Generate(const std::filesystem::path& file, std::uint64_t records) {
  Random random(records);
  // Target records sit at evenly spaced places, the last one near the end.
  std::uint64_t next_target = 1;
  auto target_index = [&](std::uint64_t k) { return k * records / (kTargetRecords + 1); };
  return WriteDataSet(file, records, [&](std::uint64_t i, std::vector<char>& block) {
    const bool target = next_target <= kTargetRecords && i == target_index(next_target);
    next_target += target ? 1 : 0;
    AppendRecord(random, target ? kTargetTube : "", block);
  });
}

// A well-mixed 64-bit value of `n`, so that neighbouring numbers give
// unrelated records.
std::uint64_t Mixed(std::uint64_t n) noexcept {
  n += 0x9E3779B97F4A7C15ULL;
  n = (n ^ (n >> 30)) * 0xBF58476D1CE4E5B9ULL;
  n = (n ^ (n >> 27)) * 0x94D049BB133111EBULL;
  return n ^ (n >> 31);
}

// Record `n` of a repeating data set when it is not a repeat.
void AppendFreshRecord(std::uint64_t n, std::vector<char>& block) {
  Random random(Mixed(n));
  AppendRecord(random, "", block);
}

// The record whose text record `n` holds: itself, or, for a repeat, the one
// it repeats, picked at random from all before it.
std::uint64_t SourceOf(std::uint64_t n, unsigned percent) noexcept {
  while (n > 0 && Mixed(n ^ 0x5EEDULL) % 100 < percent) n = Mixed(n ^ 0xC0FFEEULL) % n;
  return n;
}

std::uint64_t GenerateRepeating(const std::filesystem::path& file, std::uint64_t records,
                                unsigned percent) {
  return WriteDataSet(file, records, [&](std::uint64_t i, std::vector<char>& block) {
    AppendFreshRecord(SourceOf(i, percent), block);
  });
}

// Whether `made` was made from `from` as it stands.
bool MadeFrom(const std::filesystem::path& made, const std::filesystem::path& from) {
  std::error_code missing;
  return std::filesystem::exists(made, missing) &&
         std::filesystem::last_write_time(made) > std::filesystem::last_write_time(from);
}

// Writes `lines` to `path` through a partial file put in place at the end.
void WriteLines(const std::filesystem::path& path,
                const std::function<void(std::ofstream&)>& lines) {
  const std::filesystem::path partial = path.string() + ".part";
  {
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    lines(out);
    if (!out.flush()) Fail("writing " + partial.string());
  }
  std::filesystem::rename(partial, path);
}

}  // namespace

DataSet PrepareRepeatingDataSet(const std::filesystem::path& directory, std::uint64_t records,
                                unsigned percent) {
  std::filesystem::create_directories(directory);
  DataSet data{directory / "tube.dat", records, 0};
  std::ifstream(StampOf(data.file)) >> data.bytes;
  std::error_code error;
  if (data.bytes > 0 && std::filesystem::file_size(data.file, error) == data.bytes && !error) {
    return data;
  }
  std::fprintf(stderr, "generating %llu records, %u%% repeated, in %s\n",
               static_cast<unsigned long long>(records), percent, data.file.c_str());
  data.bytes = GenerateRepeating(data.file, records, percent);
  return data;
}

void PrepareNotedCsv(const std::filesystem::path& csv, const std::filesystem::path& noted,
                     unsigned every) {
  if (MadeFrom(noted, csv)) return;
  WriteLines(noted, [&](std::ofstream& out) {
    std::ifstream in(csv, std::ios::binary);
    std::string row;
    std::getline(in, row);  // the header
    out << "tube,substitute,note\r\n";
    for (std::uint64_t n = 0; std::getline(in, row); ++n) {
      if (!row.empty() && row.back() == '\r') row.pop_back();
      // Export writes no note column when no record has a note.
      if (std::count(row.begin(), row.end(), ',') == 2) row.pop_back();
      out << row << ',';
      if (n % every == 0) {
        const std::uint64_t mix = Mixed(n);
        char note[64];
        std::snprintf(note, sizeof note, "heater %u.%u A against %u.%u A; gain %u %% lower",
                      static_cast<unsigned>(mix % 7), static_cast<unsigned>(mix >> 8 & 7),
                      static_cast<unsigned>(mix >> 16 & 3), static_cast<unsigned>(mix >> 24 & 7),
                      static_cast<unsigned>(5 + (mix >> 32) % 40));
        out << note;
      }
      out << "\r\n";
    }
  });
}

std::uint64_t EstimatedBytes(std::uint64_t records) noexcept { return records * 18 + 4096; }

DataSet PrepareDataSet(const std::filesystem::path& directory, std::uint64_t records) {
  std::filesystem::create_directories(directory);
  DataSet data{directory / "tube.dat", records, 0};
  std::uint64_t stamped = 0;
  std::ifstream(StampOf(data.file)) >> stamped;
  std::error_code error;
  const std::uint64_t size = std::filesystem::file_size(data.file, error);
  if (stamped > 0 && !error && size >= stamped) {
    data.bytes = stamped;
    RestoreDataSet(data);
    return data;
  }
  std::fprintf(stderr, "generating %llu records in %s\n", static_cast<unsigned long long>(records),
               data.file.c_str());
  data.bytes = Generate(data.file, records);
  return data;
}

NotedDataSet PrepareNotedDataSet(const DataSet& data, const std::filesystem::path& directory) {
  std::filesystem::create_directories(directory);
  NotedDataSet noted{directory, data.records / 10 + (data.records % 10 != 0), 0};
  const std::filesystem::path link = directory / "tube.dat";
  std::error_code ignored;
  if (!std::filesystem::equivalent(link, data.file, ignored)) {
    std::filesystem::remove(link, ignored);
    std::filesystem::create_hard_link(data.file, link);
  }
  const std::filesystem::path notes = directory / "notes.dat";
  std::ifstream(StampOf(notes)) >> noted.bytes;
  if (noted.bytes > 0 && std::filesystem::file_size(notes, ignored) == noted.bytes) return noted;

  std::fprintf(stderr, "generating %llu notes in %s\n",
               static_cast<unsigned long long>(noted.notes), notes.c_str());
  const std::filesystem::path partial = notes.string() + ".part";
  {
    std::ifstream in(data.file, std::ios::binary);
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    std::string line;
    for (std::uint64_t n = 0; n < data.records && std::getline(in, line); ++n) {
      if (n % 10 != 0) continue;
      if (!line.empty() && line.back() == '\r') line.pop_back();
      Random mix(n);
      const auto digit = [&](unsigned below) { return static_cast<unsigned>(mix.Below(below)); };
      char note[64];
      std::snprintf(note, sizeof note, "heater %u.%u A against %u.%u A; gain %u %% lower", digit(7),
                    digit(8), digit(4), digit(8), 5 + digit(40));
      out << line << '\t' << note << "\r\n";
    }
    out.flush();
    if (!out) Fail("writing " + partial.string());
  }
  std::filesystem::rename(partial, notes);
  noted.bytes = std::filesystem::file_size(notes);
  std::ofstream(StampOf(notes)) << noted.bytes << '\n';
  return noted;
}

void RestoreDataSet(const DataSet& data) {
  if (std::filesystem::file_size(data.file) == data.bytes) return;
  std::filesystem::resize_file(data.file, data.bytes);
  const int fd = ::open(data.file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    (void)::fsync(fd);
    ::close(fd);
  }
}

}  // namespace fil::bench
