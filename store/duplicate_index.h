#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/zeroed_pages.h"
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

// What a search makes of a record held in the index whose kept bits are
// those of the record searched for.
enum class Likeness { kOther, kSame, kUnsure };

// Tells, for one search, whether the record searched for is the one held at
// an offset.
class Candidates {
 public:
  virtual Likeness Compare(std::uint64_t offset) = 0;

 protected:
  ~Candidates() = default;
};

// Which records have been seen, without keeping their text: each record is
// 24 bits of its fingerprint and the offset where its bytes can be read
// again, 8 bytes in a table kept at most four fifths full, so some 10 to 13
// bytes a record. A match of those bits is always confirmed against the
// bytes, since a record wrongly taken for "already there" would be dropped.
class DuplicateIndex {
 public:
  // Offsets are kept in 40 bits: a file of up to a terabyte.
  static constexpr unsigned kSegmentBits = 12;
  static constexpr std::uint64_t kLargestOffset = (std::uint64_t{1} << 40) - 2;

  DuplicateIndex();
  ~DuplicateIndex();
  DuplicateIndex(const DuplicateIndex&) = delete;
  DuplicateIndex& operator=(const DuplicateIndex&) = delete;

  // Makes room for `records` records at once, before the first is added,
  // so that the index need not grow while it fills. A hint: more records
  // still fit, in segments grown one at a time.
  void Reserve(std::uint64_t records);

  // The index is cut into this many segments by the high bits of a
  // record's placement; a segment's records lie together in memory.
  static constexpr std::size_t kSegments = std::size_t{1} << kSegmentBits;
  static std::uint64_t PlacementOf(std::string_view record) noexcept;
  static std::size_t SegmentOf(std::uint64_t placement) noexcept {
    return static_cast<std::size_t>(placement >> (64 - kSegmentBits));
  }

  // Makes the record added as found at `from`, in `slot_added` (see
  // Searched), one found at `to`.
  void Relocate(std::uint64_t placement, std::uint32_t slot_added, std::uint64_t from,
                std::uint64_t to) noexcept;
  // Asks memory for the slot where a search for `placement` begins.
  void Prefetch(std::uint64_t placement) const noexcept;

  // Searches for the record whose placement is `placement`, each record
  // held with the same kept bits weighed by `candidates`: `found` is the
  // one taken for the same. A match that is unsure ends the search there,
  // with nothing added: the caller settles it. When there is neither, the
  // record is added as found at `offset`. `slot` is where the search ended.
  // Throws std::length_error past kLargestOffset.
  struct Searched {
    std::optional<std::uint64_t> found;
    bool added;
    std::uint32_t slot;
  };
  Searched FindOrAdd(std::uint64_t placement, std::uint64_t offset, Candidates& candidates);

  std::uint64_t size() const noexcept { return size_; }
  // Whether the index is far larger than the processor's caches.
  bool Large() const noexcept;

 private:
  struct Segment;
  std::vector<Segment> segments_;
  ZeroedPages reserved_;  // the segments as Reserve made them
  std::uint64_t size_ = 0;
};

// The lines of a text file as StoredRecords: a record stands at an offset
// when its bytes are there, followed by one of `line_ends` or by the end of
// what the file holds. Reads go through a few cached blocks, since records
// already on file tend to be asked for in file order.
class LinesInFile final : public StoredRecords {
 public:
  LinesInFile(TextFile& file, std::string_view line_ends) : file_(file), line_ends_(line_ends) {}
  bool Holds(std::uint64_t offset, std::string_view record) override;
  // Takes the file to end at `end`: nothing at or past it is read.
  void EndAt(std::uint64_t end) noexcept { end_ = end; }

 private:
  static constexpr std::size_t kBlock = 16384;
  static constexpr std::size_t kCachedBlocks = 8;
  struct CachedBlock {
    std::uint64_t number = ~std::uint64_t{0};
    std::unique_ptr<char[]> bytes;
  };
  // The bytes at `offset` up to the end of its block, at most `wanted`.
  std::string_view BytesAt(std::uint64_t offset, std::size_t wanted);

  TextFile& file_;
  std::string_view line_ends_;
  std::uint64_t end_ = ~std::uint64_t{0};
  CachedBlock cache_[kCachedBlocks];
  char scratch_[kBlock];
};

}  // namespace fil
