#include "store/duplicate_index.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace fil {
namespace {

__extension__ typedef unsigned __int128 Wide;

constexpr std::uint64_t kSeed0 = 0xa0761d6478bd642full;
constexpr std::uint64_t kSeed1 = 0xe7037ed1a0b428dbull;
constexpr std::uint64_t kSeed2 = 0x8ebc6af09c88c6e3ull;

// The high and low halves of the full product, folded: every input bit
// reaches every output bit.
inline std::uint64_t Fold(std::uint64_t a, std::uint64_t b) noexcept {
  const Wide product = static_cast<Wide>(a) * b;
  return static_cast<std::uint64_t>(product) ^ static_cast<std::uint64_t>(product >> 64);
}

inline std::uint64_t Load(const char* at, std::size_t size) noexcept {
  std::uint64_t word = 0;
  std::memcpy(&word, at, size);
  return word;
}

std::uint64_t fingerprint_mask = ~std::uint64_t{0};

// Records are spread over DuplicateIndex::kSegments segments, each a table
// of its own that grows by itself: growing copies one segment at a time, so
// the index never needs twice its size in memory. Many small segments leave
// many bits of the placement to tell apart the records of one segment.

// A segment grows by a quarter once it is four fifths full: a table that
// grows in small steps stays full, which keeps its memory close to the
// records it holds, and a search rarely runs past the cache line it starts in.
constexpr std::uint32_t kFirstCapacity = 16;

// A slot holds the placement's 24 bits below the segment's and the offset
// plus one (0 is an empty slot). The segment and those bits are all of the
// fingerprint a search needs, so a segment can grow without reading records.
constexpr unsigned kOffsetBits = 40;
constexpr std::uint64_t kOffsetMask = (std::uint64_t{1} << kOffsetBits) - 1;
constexpr unsigned kTagBits = 64 - kOffsetBits;

// Where a fingerprint goes: its segment and its place there. Mixed again, so
// that fingerprints cut short for a test still spread out.
inline std::uint64_t Placement(std::uint64_t fingerprint) noexcept {
  return fingerprint * 0x9E3779B97F4A7C15ull;
}
inline std::uint64_t TagOf(std::uint64_t placement) noexcept {
  return placement >> (64 - DuplicateIndex::kSegmentBits - kTagBits) &
         ((std::uint64_t{1} << kTagBits) - 1);
}
// Tags in order take their first places in order, so a segment grows by
// one pass through its slots in order.
inline std::uint32_t HomeOf(std::uint64_t tag, std::uint32_t capacity) noexcept {
  return static_cast<std::uint32_t>(tag * capacity >> kTagBits);
}

}  // namespace

std::uint64_t Fingerprint(std::string_view record) noexcept {
  const char* at = record.data();
  std::size_t left = record.size();
  std::uint64_t hash = kSeed0 ^ record.size();
  for (; left >= 8; at += 8, left -= 8) hash = Fold(hash ^ Load(at, 8), kSeed1);
  hash = Fold(hash ^ Load(at, left) ^ (std::uint64_t{left} << 56), kSeed2);
  return Fold(hash, kSeed1 ^ kSeed2) & fingerprint_mask;
}

void KeepFingerprintBitsForTests(unsigned bits) noexcept {
  fingerprint_mask = bits >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << bits) - 1;
}

// Open addressing with linear probing.
struct DuplicateIndex::Segment {
  std::uint64_t* slots = nullptr;
  std::unique_ptr<std::uint64_t[]> grown_slots;  // once grown past its reserved slots
  std::uint32_t capacity = 0;
  std::uint32_t used = 0;

  std::uint32_t Next(std::uint32_t slot) const noexcept {
    return slot + 1 == capacity ? 0 : slot + 1;
  }

  void Grow() {
    Segment grown;
    grown.capacity = capacity < kFirstCapacity ? kFirstCapacity : capacity + capacity / 4;
    grown.grown_slots = std::make_unique<std::uint64_t[]>(grown.capacity);  // zeroed: all empty
    grown.slots = grown.grown_slots.get();
    for (std::uint32_t slot = 0; slot < capacity; ++slot) {
      const std::uint64_t held = slots[slot];
      if (held == 0) continue;
      std::uint32_t at = HomeOf(held >> kOffsetBits, grown.capacity);
      while (grown.slots[at] != 0) at = grown.Next(at);
      grown.slots[at] = held;
    }
    grown.used = used;
    *this = std::move(grown);
  }
};

DuplicateIndex::DuplicateIndex() : segments_(kSegments) {}
DuplicateIndex::~DuplicateIndex() = default;

void DuplicateIndex::Reserve(std::uint64_t records) {
  if (size_ != 0 || reserved_.get() != nullptr) return;
  // Seven tenths full when the records are in: room for some more before a
  // segment grows.
  const std::uint64_t per_segment = (records + kSegments - 1) / kSegments * 10 / 7;
  if (per_segment <= kFirstCapacity) return;
  if (per_segment > std::numeric_limits<std::uint32_t>::max() / 2) {
    throw std::length_error("too many records to index");
  }
  const auto capacity = static_cast<std::uint32_t>(per_segment);
  reserved_ = ZeroedPages(std::size_t{capacity} * kSegments * sizeof(std::uint64_t));
  auto* slots = static_cast<std::uint64_t*>(reserved_.get());
  for (Segment& segment : segments_) {
    segment = Segment{};
    segment.slots = slots;
    segment.capacity = capacity;
    slots += capacity;
  }
}

std::uint64_t DuplicateIndex::PlacementOf(std::string_view record) noexcept {
  return Placement(Fingerprint(record));
}

bool DuplicateIndex::Large() const noexcept {
  // A few times the last-level cache of a common processor.
  constexpr std::size_t kLargeBytes = std::size_t{64} << 20;
  return segments_.front().capacity * kSegments * sizeof(std::uint64_t) >= kLargeBytes;
}

void DuplicateIndex::Prefetch(std::uint64_t placement) const noexcept {
  const Segment& segment = segments_[SegmentOf(placement)];
  if (segment.capacity != 0) {
    __builtin_prefetch(&segment.slots[HomeOf(TagOf(placement), segment.capacity)]);
  }
}

DuplicateIndex::Searched DuplicateIndex::FindOrAdd(std::uint64_t placement, std::uint64_t offset,
                                                   Candidates& candidates) {
  if (offset > kLargestOffset) throw std::length_error("too large to index: over a terabyte");
  Segment& segment = segments_[SegmentOf(placement)];
  // Grown before the search, so that the slot the search ends on is the
  // one to fill.
  if (std::uint64_t{segment.used + 1} * 5 > std::uint64_t{segment.capacity} * 4) segment.Grow();
  const std::uint64_t tag = TagOf(placement);
  std::uint32_t slot = HomeOf(tag, segment.capacity);
  for (;; slot = segment.Next(slot)) {
    const std::uint64_t held = segment.slots[slot];
    if (held == 0) break;
    if (held >> kOffsetBits != tag) continue;
    const std::uint64_t earlier = (held & kOffsetMask) - 1;
    switch (candidates.Compare(earlier)) {
      case Likeness::kSame:
        return {earlier, false, slot};
      case Likeness::kUnsure:
        return {std::nullopt, false, slot};
      case Likeness::kOther:
        break;
    }
  }
  segment.slots[slot] = tag << kOffsetBits | (offset + 1);
  ++segment.used;
  ++size_;
  return {std::nullopt, true, slot};
}

void DuplicateIndex::Relocate(std::uint64_t placement, std::uint32_t slot_added, std::uint64_t from,
                              std::uint64_t to) noexcept {
  Segment& segment = segments_[SegmentOf(placement)];
  const std::uint64_t tag = TagOf(placement);
  const std::uint64_t added = tag << kOffsetBits | (from + 1);
  // Where it was added, unless the segment has grown since.
  if (slot_added < segment.capacity && segment.slots[slot_added] == added) {
    segment.slots[slot_added] = tag << kOffsetBits | (to + 1);
    return;
  }
  for (std::uint32_t slot = HomeOf(tag, segment.capacity);; slot = segment.Next(slot)) {
    const std::uint64_t held = segment.slots[slot];
    if (held == 0) return;
    if (held == added) {
      segment.slots[slot] = tag << kOffsetBits | (to + 1);
      return;
    }
  }
}

std::string_view LinesInFile::BytesAt(std::uint64_t offset, std::size_t wanted) {
  if (offset >= end_) return {};
  const std::uint64_t number = offset / kBlock;
  const auto within = static_cast<std::size_t>(offset % kBlock);
  wanted =
      static_cast<std::size_t>(std::min<std::uint64_t>({wanted, kBlock - within, end_ - offset}));
  CachedBlock& cached = cache_[number % kCachedBlocks];
  if (cached.number != number) {
    if (!cached.bytes) cached.bytes = std::make_unique_for_overwrite<char[]>(kBlock);
    // Only a whole block is kept: the bytes of a file being written are
    // final once written, but the block's end may not be written yet.
    if (file_.ReadAt(number * kBlock, kBlock, cached.bytes.get()) != kBlock) {
      cached.number = ~std::uint64_t{0};
      return std::string_view(scratch_, file_.ReadAt(offset, wanted, scratch_));
    }
    cached.number = number;
  }
  return std::string_view(cached.bytes.get() + within, wanted);
}

bool LinesInFile::Holds(std::uint64_t offset, std::string_view record) {
  while (!record.empty()) {
    const std::string_view bytes = BytesAt(offset, record.size());
    if (bytes.empty() || !record.starts_with(bytes)) return false;
    record.remove_prefix(bytes.size());
    offset += bytes.size();
  }
  const std::string_view next = BytesAt(offset, 1);
  return next.empty() || line_ends_.find(next.front()) != std::string_view::npos;
}

}  // namespace fil
