#pragma once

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

// Which records have been seen, without keeping their text: each record is
// 24 bits of its fingerprint and the offset where its bytes can be read
// again, 8 bytes in a table kept at most four fifths full, so some 10 to 13
// bytes a record. A match of those bits is always confirmed against the
// bytes, since a record wrongly taken for "already there" would be dropped.
class DuplicateIndex {
 public:
  // Offsets are kept in 40 bits: a file of up to a terabyte.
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

  Key KeyOf(std::string_view record) const noexcept;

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

 private:
  struct Segment;
  std::vector<Segment> segments_;
  ZeroedPages reserved_;  // the segments as Reserve made them
  std::uint64_t size_ = 0;
};

// Records held back a few at a time on their way into a DuplicateIndex. An
// index of millions of records is far larger than the processor's caches, so
// each search waits for memory; asking for the places of a whole batch first
// lets those waits overlap instead of coming one after another.
struct NoExtra {};

template <typename Extra = NoExtra>
class IndexBatch {
 public:
  static constexpr std::size_t kRecords = 32;

  explicit IndexBatch(const DuplicateIndex& index) : index_(index) {}

  // Holds a copy of `record`, with `extra`, and asks memory for its place in
  // the index. True once the batch is full: run it then.
  bool Add(std::string_view record, const Extra& extra) {
    held_.push_back({bytes_.size(), record.size(), index_.KeyOf(record).placement, extra});
    bytes_.append(record);
    return held_.size() == kRecords;
  }

  // on_record(key, extra) for each record held, in the order they came, then
  // the batch is empty again.
  template <typename OnRecord>
  void Run(OnRecord&& on_record) {
    for (const Held& held : held_) {
      on_record(DuplicateIndex::Key{std::string_view(bytes_).substr(held.begin, held.size),
                                    held.placement},
                held.extra);
    }
    held_.clear();
    bytes_.clear();
  }

 private:
  struct Held {
    std::size_t begin;
    std::size_t size;
    std::uint64_t placement;
    Extra extra;
  };
  const DuplicateIndex& index_;
  std::string bytes_;
  std::vector<Held> held_;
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
