#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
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

  // A record on its way into the index, its fingerprint worked out and the
  // place where its search begins already asked of memory (see IndexBatch).
  struct Key {
    std::string_view record;
    std::uint64_t placement;
  };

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

  Key KeyOf(std::string_view record) const noexcept;
  // Asks memory for the slot where a search for `placement` begins.
  void Prefetch(std::uint64_t placement) const noexcept;

  // The offset of an earlier record with the same bytes, read back through
  // `stored`; if there is none, the record is added as found at `offset` and
  // nothing is returned. Throws std::length_error past kLargestOffset.
  std::optional<std::uint64_t> FindOrAdd(const Key& key, std::uint64_t offset,
                                         StoredRecords& stored);
  std::optional<std::uint64_t> FindOrAdd(std::string_view record, std::uint64_t offset,
                                         StoredRecords& stored) {
    return FindOrAdd(KeyOf(record), offset, stored);
  }

  std::uint64_t size() const noexcept { return size_; }
  // Whether the index is far larger than the processor's caches.
  bool Large() const noexcept;

 private:
  struct Segment;
  std::vector<Segment> segments_;
  ZeroedPages reserved_;  // the segments as Reserve made them
  std::uint64_t size_ = 0;
};

// Records held back on their way into a DuplicateIndex. An index larger
// than the processor's caches makes each search wait for memory. A small
// one is searched in the order the records came, a few dozen at a time,
// each slot asked of memory as its record comes in, so that those waits
// overlap. A large one is searched a big batch at a time, sorted by
// segment: the searches then go through the index from its first segment
// to its last, many records to a segment, and memory is read nearly in
// order instead of at random. Equal records share a segment and keep the
// order they came in within it, so the earlier of two stays the one found.
struct NoExtra {};

template <typename Extra = NoExtra>
class IndexBatch {
 public:
  // For a large index: enough records that the segments of an index of
  // tens of millions get several each; the bytes bound the memory when the
  // records are long.
  static constexpr std::size_t kSortedRecords = std::size_t{1} << 18;
  static constexpr std::size_t kBytes = std::size_t{16} << 20;
  // For a small one.
  static constexpr std::size_t kRecordsInOrder = 32;

  explicit IndexBatch(DuplicateIndex& index) : IndexBatch(index, index.Large(), kSortedRecords) {}
  // Sorted or not whatever the index's size, sorted batches holding
  // `sorted_records`: for records whose offsets are known only once the
  // ones before them are searched (never sorted), and for tests.
  IndexBatch(DuplicateIndex& index, bool sorted, std::size_t sorted_records)
      : index_(index),
        sorted_(sorted),
        records_(sorted ? sorted_records : kRecordsInOrder),
        arena_(records_ * (sizeof(Held) + sizeof(Sorted) + sizeof(std::uint64_t))),
        held_(static_cast<Held*>(arena_.get())),
        by_segment_(reinterpret_cast<Sorted*>(held_ + records_)),
        earlier_(reinterpret_cast<std::uint64_t*>(by_segment_ + records_)) {}

  // Holds a copy of `record`, found at `offset`, with `extra`. True once the
  // batch is full: run it then.
  bool Add(std::string_view record, std::uint64_t offset, const Extra& extra) {
    const std::uint64_t placement = DuplicateIndex::PlacementOf(record);
    if (!sorted_) index_.Prefetch(placement);
    held_[count_++] = {placement, offset, bytes_.size(), record.size(), extra};
    bytes_.append(record);
    return count_ == records_ || bytes_.size() >= kBytes;
  }

  // Puts each record held into the index, as found at offset_of(offset),
  // and calls on_record(record, offset, extra, earlier) for each in the
  // order they came, `earlier` the offset of an earlier equal record (which
  // leaves this one out of the index) or nothing. The batch is empty again
  // afterwards. In the order they came, each record's on_record comes before
  // the next record's offset_of.
  template <typename OnRecord, typename OffsetOf>
  void Run(StoredRecords& stored, OnRecord&& on_record, OffsetOf&& offset_of) {
    if (sorted_) {
      SortBySegment();
      for (std::size_t k = 0; k < count_; ++k) {
        if (k + kAhead < count_) index_.Prefetch(by_segment_[k + kAhead].placement);
        const Sorted& sorted = by_segment_[k];
        earlier_[sorted.index] =
            Search(sorted.placement, offset_of(sorted.offset), sorted.begin, sorted.size, stored);
      }
    }
    for (std::size_t i = 0; i < count_; ++i) {
      const Held& held = held_[i];
      if (!sorted_) {
        earlier_[i] = Search(held.placement, offset_of(held.offset), held.begin, held.size, stored);
      }
      on_record(std::string_view(bytes_).substr(held.begin, held.size), held.offset, held.extra,
                earlier_[i] == kNone ? std::nullopt : std::optional<std::uint64_t>(earlier_[i]));
    }
    count_ = 0;
    bytes_.clear();
  }
  template <typename OnRecord>
  void Run(StoredRecords& stored, OnRecord&& on_record) {
    Run(stored, on_record, [](std::uint64_t offset) { return offset; });
  }

 private:
  static constexpr std::uint64_t kNone = ~std::uint64_t{0};
  // How many searches ahead a slot is asked of memory.
  static constexpr std::size_t kAhead = 16;
  struct Held {
    std::uint64_t placement;
    std::uint64_t offset;
    std::size_t begin;
    std::size_t size;
    Extra extra;
  };
  // What a search needs, copied out in segment order, so that the searches
  // read it in order too.
  struct Sorted {
    std::uint64_t placement;
    std::uint64_t offset;
    std::size_t begin;
    std::size_t size;
    std::size_t index;
  };
  static_assert(std::is_trivially_copyable_v<Extra>);

  std::uint64_t Search(std::uint64_t placement, std::uint64_t offset, std::size_t begin,
                       std::size_t size, StoredRecords& stored) {
    const auto found =
        index_.FindOrAdd({std::string_view(bytes_).substr(begin, size), placement}, offset, stored);
    return found ? *found : kNone;
  }

  // by_segment_: the records by segment, in the order they came within each.
  void SortBySegment() {
    starts_.assign(DuplicateIndex::kSegments + 1, 0);
    for (std::size_t i = 0; i < count_; ++i) {
      ++starts_[DuplicateIndex::SegmentOf(held_[i].placement) + 1];
    }
    for (std::size_t s = 1; s < starts_.size(); ++s) starts_[s] += starts_[s - 1];
    for (std::size_t i = 0; i < count_; ++i) {
      const Held& held = held_[i];
      by_segment_[starts_[DuplicateIndex::SegmentOf(held.placement)]++] = {
          held.placement, held.offset, held.begin, held.size, i};
    }
  }

  DuplicateIndex& index_;
  bool sorted_;
  std::size_t records_;
  // The batch's arrays in fresh pages, huge ones where the system lends
  // them: a large batch in small pages spends more on their first use than
  // it saves.
  ZeroedPages arena_;
  Held* held_;
  Sorted* by_segment_;
  std::uint64_t* earlier_;
  std::size_t count_ = 0;
  std::string bytes_;
  std::vector<std::size_t> starts_;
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
