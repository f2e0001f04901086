#pragma once

// Substitution files whose bytes stand at chosen places relative to the
// boundary between two reads, built the same way every time.

#include <cstddef>
#include <string>

#include "platform/files/text_file.h"

namespace fil::testing {

// Whole records of the tube FILLER, exactly `size` bytes (0, or 12 and more),
// each ended by CR LF: what follows them begins at offset `size`.
inline std::string FillerRecords(std::size_t size) {
  constexpr std::size_t kLine = 1000;  // few records: the time goes to the boundary
  auto line = [](std::size_t length) {
    return "FILLER    " + std::string(length - 12, 'f') + "\r\n";
  };
  std::string bytes;
  bytes.reserve(size);
  while (size - bytes.size() >= 2 * kLine) bytes += line(kLine);
  if (bytes.size() < size) bytes += line(size - bytes.size());
  return bytes;
}

// A 63-byte record of 6L6 whose CR is the last byte of the first read and
// whose LF is the first byte of the second; then one more record of 6L6 and
// one of EL34.
inline constexpr char kEdgeSubstitute[] = "AT-THE-EDGE..........................................";
inline std::string LineEndAcrossReads() {
  return FillerRecords(TextFile::kReadBlock - 64) + "6L6       " + kEdgeSubstitute +
         "\r\n6L6       KT66\r\nEL34      6CA7\r\n";
}

}  // namespace fil::testing
