#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/files/text_file.h"

namespace fil {

// A 64-bit fingerprint of a record's bytes. Different records share one only
// by rare chance, so a shared fingerprint is a hint to look, never a proof.
std::uint64_t Fingerprint(std::string_view record) noexcept;

// For tests: every fingerprint keeps only its low `bits` bits (64: all of
// them), so that different records collide as often as a test needs.
void KeepFingerprintBitsForTests(unsigned bits) noexcept;

// Where the records an index points to can be read again.
class StoredRecords {
 public:
  // Whether the record that begins at `offset` is exactly `record`.
  virtual bool Holds(std::uint64_t offset, std::string_view record) = 0;

 protected:
  ~StoredRecords() = default;
};

// Which records have been seen, without keeping their text: each record is
// its fingerprint and the offset where its bytes can be read again, some 16
// bytes a record. A fingerprint match is always confirmed against the bytes,
// since a record wrongly taken for "already there" would be dropped.
class DuplicateIndex {
 public:
  // Offsets are kept in 40 bits: a file of up to a terabyte.
  static constexpr std::uint64_t kLargestOffset = (std::uint64_t{1} << 40) - 1;

  DuplicateIndex();
  ~DuplicateIndex();
  DuplicateIndex(const DuplicateIndex&) = delete;
  DuplicateIndex& operator=(const DuplicateIndex&) = delete;

  // The offset of an earlier record with the same bytes, read back through
  // `stored`; if there is none, `record` is added as found at `offset` and
  // nothing is returned. Throws std::length_error past kLargestOffset.
  std::optional<std::uint64_t> FindOrAdd(std::string_view record, std::uint64_t offset,
                                         StoredRecords& stored);

  std::uint64_t size() const noexcept { return size_; }

 private:
  struct Segment;
  std::vector<Segment> segments_;
  std::uint64_t size_ = 0;
};

}  // namespace fil

namespace fil {

// The lines of a text file as StoredRecords: a record stands at an offset
// when its bytes are there, followed by one of `line_ends` or by the end of
// what the file holds. Reads go through a few cached blocks, since records
// already on file tend to be asked for in file order.
class LinesInFile final : public StoredRecords {
 public:
  LinesInFile(TextFile& file, std::string_view line_ends) : file_(file), line_ends_(line_ends) {}
  bool Holds(std::uint64_t offset, std::string_view record) override;

 private:
  static constexpr std::size_t kBlock = 4096;
  static constexpr std::size_t kCachedBlocks = 8;
  struct CachedBlock {
    std::uint64_t number = ~std::uint64_t{0};
    std::unique_ptr<char[]> bytes;
  };
  // The bytes at `offset` up to the end of its block, at most `wanted`.
  std::string_view BytesAt(std::uint64_t offset, std::size_t wanted);

  TextFile& file_;
  std::string_view line_ends_;
  CachedBlock cache_[kCachedBlocks];
  char scratch_[kBlock];
};

}  // namespace fil
