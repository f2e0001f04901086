#include "store/duplicate_index.h"

#include <algorithm>
#include <cstring>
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

// Records are spread over this many segments, each a table of its own that
// grows by itself: growing copies one segment at a time, so the index never
// needs twice its size in memory.
constexpr std::size_t kSegmentBits = 8;
constexpr std::size_t kSegments = std::size_t{1} << kSegmentBits;
// A segment grows by a quarter once it is seven eighths full: a table that
// grows in small steps stays full, which keeps its memory close to the
// records it holds.
constexpr std::uint32_t kFirstCapacity = 16;

// Where a fingerprint goes: its segment and its first place there. Mixed
// again, so that fingerprints cut short for a test still spread out.
inline std::uint64_t Placement(std::uint64_t fingerprint) noexcept {
  return fingerprint * 0x9E3779B97F4A7C15ull;
}
inline std::uint32_t HomeOf(std::uint64_t placement, std::uint32_t capacity) noexcept {
  return static_cast<std::uint32_t>(((placement >> 24) & 0xFFFFFFFFull) * capacity >> 32);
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

// Open addressing with linear probing. A slot is empty when its fingerprint
// is 0 (a real 0 is stored as 1). The offset is kept apart from the
// fingerprint, low 32 bits and high 8 bits, so a search reads only
// fingerprints until one matches.
struct DuplicateIndex::Segment {
  std::unique_ptr<std::uint64_t[]> fingerprints;
  std::unique_ptr<std::uint32_t[]> offsets_low;
  std::unique_ptr<std::uint8_t[]> offsets_high;
  std::uint32_t capacity = 0;
  std::uint32_t used = 0;

  std::uint64_t OffsetAt(std::uint32_t slot) const noexcept {
    return std::uint64_t{offsets_high[slot]} << 32 | offsets_low[slot];
  }

  void Put(std::uint32_t slot, std::uint64_t fingerprint, std::uint64_t offset) noexcept {
    fingerprints[slot] = fingerprint;
    offsets_low[slot] = static_cast<std::uint32_t>(offset);
    offsets_high[slot] = static_cast<std::uint8_t>(offset >> 32);
  }

  void Allocate(std::uint32_t new_capacity) {
    fingerprints = std::make_unique<std::uint64_t[]>(new_capacity);  // zeroed: all empty
    offsets_low = std::make_unique_for_overwrite<std::uint32_t[]>(new_capacity);
    offsets_high = std::make_unique_for_overwrite<std::uint8_t[]>(new_capacity);
    capacity = new_capacity;
  }

  void Grow() {
    Segment grown;
    grown.Allocate(capacity == 0 ? kFirstCapacity : capacity + capacity / 4);
    for (std::uint32_t slot = 0; slot < capacity; ++slot) {
      const std::uint64_t fingerprint = fingerprints[slot];
      if (fingerprint == 0) continue;
      std::uint32_t at = HomeOf(Placement(fingerprint), grown.capacity);
      while (grown.fingerprints[at] != 0) at = at + 1 == grown.capacity ? 0 : at + 1;
      grown.Put(at, fingerprint, OffsetAt(slot));
    }
    grown.used = used;
    *this = std::move(grown);
  }
};

DuplicateIndex::DuplicateIndex() : segments_(kSegments) {}
DuplicateIndex::~DuplicateIndex() = default;

std::optional<std::uint64_t> DuplicateIndex::FindOrAdd(std::string_view record,
                                                       std::uint64_t offset,
                                                       StoredRecords& stored) {
  if (offset > kLargestOffset) throw std::length_error("too large to index: over a terabyte");
  std::uint64_t fingerprint = Fingerprint(record);
  if (fingerprint == 0) fingerprint = 1;
  const std::uint64_t placement = Placement(fingerprint);
  Segment& segment = segments_[placement >> (64 - kSegmentBits)];
  // Grown before the search, so that the slot the search ends on is the
  // one to fill.
  if (std::uint64_t{segment.used + 1} * 8 > std::uint64_t{segment.capacity} * 7) segment.Grow();
  std::uint32_t slot = HomeOf(placement, segment.capacity);
  for (;; slot = slot + 1 == segment.capacity ? 0 : slot + 1) {
    const std::uint64_t found = segment.fingerprints[slot];
    if (found == 0) break;
    if (found == fingerprint && stored.Holds(segment.OffsetAt(slot), record)) {
      return segment.OffsetAt(slot);
    }
  }
  segment.Put(slot, fingerprint, offset);
  ++segment.used;
  ++size_;
  return std::nullopt;
}

std::string_view LinesInFile::BytesAt(std::uint64_t offset, std::size_t wanted) {
  const std::uint64_t number = offset / kBlock;
  const auto within = static_cast<std::size_t>(offset % kBlock);
  wanted = std::min(wanted, kBlock - within);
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
