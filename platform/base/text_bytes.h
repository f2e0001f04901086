#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace fil {

// The bytes that shape DOS text: CR ends a line, one LF directly after it
// belongs to that line end, and the first Ctrl-Z ends the readable data.
inline constexpr char kCarriageReturn = '\r';
inline constexpr char kLineFeed = '\n';
inline constexpr char kEndOfData = '\x1A';
inline constexpr char kLineEnd[] = "\r\n";

// How many times `byte` stands in what read_at(offset, size, into) reads
// from offset 0 until it returns 0: a count taken ahead of a pass, to size
// what the pass will fill.
template <typename ReadAt>
std::uint64_t CountByte(char byte, ReadAt&& read_at) {
  constexpr std::size_t kBlock = std::size_t{1} << 20;
  const std::unique_ptr<char[]> block = std::make_unique_for_overwrite<char[]>(kBlock);
  std::uint64_t count = 0;
  for (std::uint64_t offset = 0;;) {
    const std::size_t got = read_at(offset, kBlock, block.get());
    if (got == 0) return count;
    count += static_cast<std::uint64_t>(std::count(block.get(), block.get() + got, byte));
    offset += got;
  }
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
