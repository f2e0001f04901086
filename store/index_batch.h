#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/base/zeroed_pages.h"
#include "store/duplicate_index.h"

namespace fil {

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
  // `sorted_records`: for tests.
  IndexBatch(DuplicateIndex& index, bool sorted, std::size_t sorted_records)
      : index_(index),
        sorted_(sorted),
        records_(sorted ? std::clamp<std::size_t>(sorted_records, 1, kMostSorted)
                        : kRecordsInOrder),
        arena_(records_ *
               (sizeof(Held) + sizeof(Sorted) + 2 * sizeof(std::uint64_t) + sizeof(std::uint32_t))),
        held_(static_cast<Held*>(arena_.get())),
        by_segment_(reinterpret_cast<Sorted*>(held_ + records_)),
        earlier_(reinterpret_cast<std::uint64_t*>(by_segment_ + records_)),
        written_(earlier_ + records_),
        slots_(reinterpret_cast<std::uint32_t*>(written_ + records_)),
        per_segment_(DuplicateIndex::kSegments) {}

  // Holds a copy of `record`, found at `offset`, with `extra`. True once the
  // batch is full: run it then. Throws std::length_error at an offset that
  // could be taken for a stand-in (see RunWritten), a little short of the
  // largest an index keeps.
  bool Add(std::string_view record, std::uint64_t offset, const Extra& extra) {
    (void)CheckedOffset(offset);
    const std::uint64_t placement = DuplicateIndex::PlacementOf(record);
    if (sorted_) {
      ++per_segment_[DuplicateIndex::SegmentOf(placement)];
    } else {
      index_.Prefetch(placement);
    }
    held_[count_++] = {placement, offset, bytes_.size(), record.size(), 0, extra};
    bytes_.append(record);
    return count_ == records_ || bytes_.size() >= kBytes;
  }

  // Puts each record held into the index, as found at its offset, and calls
  // on_record(record, offset, extra, earlier) for each in the order they
  // came, `earlier` the offset of an earlier equal record (which leaves this
  // one out of the index) or nothing. The batch is empty again afterwards.
  template <typename OnRecord>
  void Run(StoredRecords& stored, OnRecord&& on_record) {
    Compared read_back(*this, stored, false);
    if (sorted_) {
      SortBySegment();
      for (std::size_t k = 0; k < count_; ++k) {
        if (k + kAhead < count_) index_.Prefetch(by_segment_[k + kAhead].placement);
        const Sorted& sorted = by_segment_[k];
        read_back.current = IndexOf(sorted);
        earlier_[read_back.current] = Search(sorted.placement, OffsetOf(sorted), read_back);
      }
    }
    for (std::size_t i = 0; i < count_; ++i) {
      const Held& held = held_[i];
      if (!sorted_) {
        read_back.current = i;
        earlier_[i] = Search(held.placement, held.offset, read_back);
      }
      on_record(RecordOf(held), held.offset, held.extra, Earlier(earlier_[i]));
    }
    Clear();
  }

  // The same for records whose offsets are known only as they are written:
  // in the order they came, a record found new is put in as found at
  // offset_of(), asked right before its on_record, which writes it there.
  // The offsets given to Add are not used.
  template <typename OnRecord, typename OffsetOf>
  void RunWritten(StoredRecords& stored, OnRecord&& on_record, OffsetOf&& offset_of) {
    Compared read_back(*this, stored, false);
    if (!sorted_) {
      for (std::size_t i = 0; i < count_; ++i) {
        const Held& held = held_[i];
        const std::uint64_t offset = CheckedOffset(offset_of());
        read_back.current = i;
        const std::uint64_t earlier = Search(held.placement, offset, read_back);
        on_record(RecordOf(held), offset, held.extra, Earlier(earlier));
      }
      Clear();
      return;
    }
    // Searched in segment order with a stand-in offset for each record, one
    // the batch itself answers for, so that a record equal to one earlier in
    // the batch is found too. The search stops at the first record on file
    // with the same kept bits, only noting it: read in segment order, the
    // file would be read at random. A record with no such match at all is
    // new, and is held under its stand-in.
    SortBySegment();
    bool under_stand_ins = false;
    Compared note(*this, stored, true);
    for (std::size_t k = 0; k < count_; ++k) {
      if (k + kAhead < count_) index_.Prefetch(by_segment_[k + kAhead].placement);
      const Sorted& sorted = by_segment_[k];
      const std::size_t i = IndexOf(sorted);
      written_[k] = kNone;
      note.current = i;
      const DuplicateIndex::Searched searched =
          index_.FindOrAdd(sorted.placement, StandIn(i), note);
      slots_[k] = searched.slot;
      std::uint64_t result = kNone;
      if (searched.found) {
        result = *searched.found;
      } else if (searched.added) {
        under_stand_ins = true;
      } else {
        result = note.noted | kNoted;
      }
      earlier_[i] = result;
    }

    // Then the noted records are read back, in the order of their offsets,
    // so that the file is read nearly in order whatever order the records
    // came in.
    ReadBackNoted(stored);

    // Then, in the order they came, each new record is written.
    for (std::size_t i = 0; i < count_; ++i) {
      const Held& held = held_[i];
      std::uint64_t& earlier = earlier_[i];
      if (earlier == kNotIt) {
        // The noted record was another. Searched again, reading back each
        // match, and put in as found where it is written, if it is new.
        const std::uint64_t offset = CheckedOffset(offset_of());
        read_back.current = i;
        earlier = Search(held.placement, offset, read_back);
        if (earlier == kNone) {
          on_record(RecordOf(held), offset, held.extra, std::nullopt);
          continue;
        }
      }
      // One equal to it earlier in this batch is written already.
      if (earlier != kNone && earlier >= StandIn(0)) {
        earlier = earlier_[earlier - StandIn(0)] & ~kWritten;
      }
      if (earlier != kNone) {
        on_record(RecordOf(held), earlier, held.extra, earlier);
        continue;
      }
      const std::uint64_t offset = CheckedOffset(offset_of());
      on_record(RecordOf(held), offset, held.extra, std::nullopt);
      earlier = offset | kWritten;
      written_[held.sorted_at] = offset;
    }

    // Last, in segment order again, the stand-ins give way to where their
    // records were written.
    if (under_stand_ins) {
      for (std::size_t k = 0; k < count_; ++k) {
        if (k + kAhead < count_) index_.Prefetch(by_segment_[k + kAhead].placement);
        if (written_[k] != kNone) {
          const Sorted& sorted = by_segment_[k];
          index_.Relocate(sorted.placement, slots_[k], StandIn(IndexOf(sorted)), written_[k]);
        }
      }
    }
    Clear();
  }

 private:
  static constexpr std::uint64_t kNone = ~std::uint64_t{0};
  // In RunWritten: the offset where a new record was written.
  static constexpr std::uint64_t kWritten = std::uint64_t{1} << 63;
  // In RunWritten, on the offset of a record on file that a record may
  // repeat: it is yet to be read back.
  static constexpr std::uint64_t kNoted = std::uint64_t{1} << 62;
  // In RunWritten: the record noted was another.
  static constexpr std::uint64_t kNotIt = kNone - 1;
  // How many searches ahead a slot is asked of memory.
  static constexpr std::size_t kAhead = 16;
  // A sorted record's place in the batch shares a word with its offset.
  static constexpr unsigned kIndexBits = 24;
  static constexpr std::size_t kMostSorted = std::size_t{1} << kIndexBits;
  static_assert(kSortedRecords <= kMostSorted);
  static_assert(DuplicateIndex::kLargestOffset < std::uint64_t{1} << (64 - kIndexBits));

  struct Held {
    std::uint64_t placement;
    std::uint64_t offset;
    std::size_t begin;
    std::size_t size;
    std::size_t sorted_at;  // its place in by_segment_
    Extra extra;
  };
  // All a search needs, copied out in segment order, so that the searches
  // read it in order too and the records themselves are read only where
  // kept bits match.
  struct Sorted {
    std::uint64_t placement;
    std::uint64_t offset_and_index;
  };
  static std::size_t IndexOf(const Sorted& sorted) noexcept {
    return static_cast<std::size_t>(sorted.offset_and_index & (kMostSorted - 1));
  }
  static std::uint64_t OffsetOf(const Sorted& sorted) noexcept {
    return sorted.offset_and_index >> kIndexBits;
  }
  static_assert(std::is_trivially_copyable_v<Extra>);
  // A record of the batch and the offset of the record on file it may repeat.
  struct Noted {
    std::uint64_t offset;
    std::size_t index;
  };

  std::string_view RecordOf(const Held& held) const noexcept {
    return std::string_view(bytes_).substr(held.begin, held.size);
  }
  std::string_view RecordAt(std::size_t index) const noexcept { return RecordOf(held_[index]); }
  static std::optional<std::uint64_t> Earlier(std::uint64_t earlier) noexcept {
    return earlier == kNone ? std::nullopt : std::optional<std::uint64_t>(earlier);
  }
  void Clear() noexcept {
    count_ = 0;
    bytes_.clear();
  }

  // Offsets past any a file of records reaches, one for each record of the
  // batch, up to the largest the index keeps.
  std::uint64_t StandIn(std::size_t index) const noexcept {
    return DuplicateIndex::kLargestOffset - records_ + 1 + index;
  }
  // An offset short of the stand-ins, so that none is taken for one.
  std::uint64_t CheckedOffset(std::uint64_t offset) const {
    if (offset >= StandIn(0)) throw std::length_error("too large to index: over a terabyte");
    return offset;
  }

  // Compares the record `current` with those the index holds: a record of
  // the batch at its stand-in at once, one on file read back, or, when
  // `note_on_file`, only noted in `noted`, the search left unsure.
  class Compared final : public Candidates {
   public:
    Compared(const IndexBatch& batch, StoredRecords& stored, bool note_on_file)
        : batch_(batch), stored_(stored), note_on_file_(note_on_file) {}
    // The record itself is looked at only where it is compared: a noted
    // match costs no read of the batch, which segment order reads at random.
    Likeness Compare(std::uint64_t offset) override {
      if (offset >= batch_.StandIn(0)) {
        return Same(batch_.RecordAt(offset - batch_.StandIn(0)) == batch_.RecordAt(current));
      }
      if (note_on_file_) {
        noted = offset;
        return Likeness::kUnsure;
      }
      return Same(stored_.Holds(offset, batch_.RecordAt(current)));
    }
    std::size_t current = 0;
    std::uint64_t noted = kNone;

   private:
    static Likeness Same(bool same) noexcept { return same ? Likeness::kSame : Likeness::kOther; }
    const IndexBatch& batch_;
    StoredRecords& stored_;
    bool note_on_file_;
  };

  // Reads back the records noted in RunWritten in the order of their
  // offsets: each at once while the offsets rise in the order the records
  // came (as a file exported comes back), the others sorted afterwards.
  void ReadBackNoted(StoredRecords& stored) {
    noted_.clear();
    std::uint64_t highest = 0;
    for (std::size_t i = 0; i < count_; ++i) {
      const std::uint64_t earlier = earlier_[i];
      if (earlier == kNone || (earlier & kNoted) == 0) continue;
      const std::uint64_t offset = earlier & ~kNoted;
      if (offset >= highest) {
        highest = offset;
        earlier_[i] = stored.Holds(offset, RecordAt(i)) ? offset : kNotIt;
      } else {
        noted_.push_back({offset, i});
      }
    }
    std::sort(noted_.begin(), noted_.end(),
              [](const Noted& a, const Noted& b) { return a.offset < b.offset; });
    for (const Noted& noted : noted_) {
      earlier_[noted.index] =
          stored.Holds(noted.offset, RecordAt(noted.index)) ? noted.offset : kNotIt;
    }
  }

  std::uint64_t Search(std::uint64_t placement, std::uint64_t offset, Candidates& candidates) {
    const auto found = index_.FindOrAdd(placement, offset, candidates).found;
    return found ? *found : kNone;
  }

  // by_segment_: the records by segment, in the order they came within each.
  // Add counted them by segment.
  void SortBySegment() {
    std::size_t next = 0;
    for (std::size_t& start : per_segment_) next += std::exchange(start, next);
    for (std::size_t i = 0; i < count_; ++i) {
      Held& held = held_[i];
      held.sorted_at = per_segment_[DuplicateIndex::SegmentOf(held.placement)]++;
      by_segment_[held.sorted_at] = {held.placement, held.offset << kIndexBits | i};
    }
    std::fill(per_segment_.begin(), per_segment_.end(), 0);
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
  // In RunWritten, by segment: where each new record was written, and the
  // slot where its search ended.
  std::uint64_t* written_;
  std::uint32_t* slots_;
  std::vector<std::size_t> per_segment_;
  std::vector<Noted> noted_;
  std::size_t count_ = 0;
  std::string bytes_;
};

}  // namespace fil
