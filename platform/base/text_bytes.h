#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/base/in_parallel.h"

namespace fil {

// The bytes that shape DOS text: CR ends a line, one LF directly after it
// belongs to that line end, and the first Ctrl-Z ends the readable data.
inline constexpr char kCarriageReturn = '\r';
inline constexpr char kLineFeed = '\n';
inline constexpr char kEndOfData = '\x1A';
inline constexpr char kLineEnd[] = "\r\n";

// How many times `byte` stands in `size` bytes at `at`. In runs of 64 bytes
// of a fixed length, whose hits fit a byte, so that the compiler compares
// many bytes at once: a count runs over files of hundreds of megabytes.
inline std::uint64_t CountIn(const char* at, std::size_t size, char byte) noexcept {
  std::uint64_t count = 0;
  std::size_t done = 0;
  for (; size - done >= 64; done += 64) {
    std::uint8_t hits = 0;
    for (std::size_t i = 0; i < 64; ++i)
      hits = static_cast<std::uint8_t>(hits + (at[done + i] == byte));
    count += hits;
  }
  for (; done < size; ++done) count += at[done] == byte;
  return count;
}

// How many times `byte` stands in what read_at(offset, size, into) reads
// from offset 0 until it returns less than it was asked for: a count taken
// ahead of a pass, to size what the pass will fill. Past the first block the
// blocks are dealt out in turn to a few threads, each reading its own, so
// `read_at` must be one that threads may call at once.
template <typename ReadAt>
std::uint64_t CountByte(char byte, ReadAt&& read_at) {
  constexpr std::size_t kBlock = std::size_t{1} << 20;
  // Past some four threads the count waits on memory, not on processors.
  constexpr std::size_t kMostParts = 4;
  const std::unique_ptr<char[]> first = std::make_unique_for_overwrite<char[]>(kBlock);
  const std::size_t got = read_at(0, kBlock, first.get());
  std::uint64_t count = CountIn(first.get(), got, byte);
  if (got < kBlock) return count;
  const std::size_t parts = std::min(UsableProcessors(), kMostParts);
  std::vector<std::uint64_t> counts(parts);
  InParallel(parts, [&](std::size_t part) {
    const std::unique_ptr<char[]> block = std::make_unique_for_overwrite<char[]>(kBlock);
    std::uint64_t counted = 0;
    for (std::uint64_t offset = (part + 1) * kBlock;; offset += parts * kBlock) {
      const std::size_t read = read_at(offset, kBlock, block.get());
      counted += CountIn(block.get(), read, byte);
      if (read < kBlock) break;
    }
    counts[part] = counted;
  });
  for (const std::uint64_t counted : counts) count += counted;
  return count;
}

// The parts of `text` between the `separator`s, empty ones included: one
// part more than there are separators.
inline std::vector<std::string_view> Split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (;;) {
    const std::size_t at = text.find(separator);
    parts.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return parts;
    text.remove_prefix(at + 1);
  }
}

}  // namespace fil
