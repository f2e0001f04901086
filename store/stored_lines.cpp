#include "store/stored_lines.h"

#include <algorithm>

#include "platform/base/text_bytes.h"

namespace fil {

std::string_view ForwardReads::From(std::uint64_t offset, std::size_t wanted) {
  if (offset >= end_) return {};
  wanted = static_cast<std::size_t>(std::min<std::uint64_t>(wanted, end_ - offset));
  const std::uint64_t gap = offset >= last_asked_ ? offset - last_asked_ : kClose * 16;
  usual_gap_ = (usual_gap_ * 7 + std::min(gap, kClose * 16)) / 8;
  last_asked_ = offset;
  if (offset < start_ || offset + wanted > start_ + window_.size()) {
    // A file being written may hold more now than when the window was read.
    const std::size_t window = usual_gap_ < kClose ? kLargeWindow : kSmallWindow;
    const auto size =
        static_cast<std::size_t>(std::min<std::uint64_t>(std::max(wanted, window), end_ - offset));
    window_.resize(size);
    window_.resize(file_.ReadAt(offset, size, window_.data()));
    start_ = offset;
  }
  return std::string_view(window_).substr(static_cast<std::size_t>(offset - start_));
}

bool LinesInFile::Holds(std::uint64_t offset, std::string_view record) {
  const std::string_view bytes = reads_.From(offset, record.size() + 1);
  if (!bytes.starts_with(record)) return false;
  return bytes.size() == record.size() ||
         line_ends_.find(bytes[record.size()]) != std::string_view::npos;
}

NumberedLines::NumberedLines(TextFile& file, std::uint64_t expected_lines)
    : reader_(file, starts_) {
  starts_.lengths.Reserve(static_cast<std::size_t>(expected_lines) + 1);
  starts_.noted.Reserve(static_cast<std::size_t>(expected_lines / kLinesBetweenNotes + 1));
}

void NumberedLines::LineStarts(std::uint64_t number, std::uint64_t offset) {
  if (number > 1) {
    starts_.lengths.push_back(
        static_cast<std::uint8_t>(std::min<std::uint64_t>(offset - last_start_, kLong)));
  }
  last_start_ = offset;
  if ((number - 1) % kLinesBetweenNotes == 0) starts_.noted.push_back(offset);
}

std::optional<std::uint64_t> NumberedLines::Reader::AfterLineAt(std::uint64_t at) {
  // The next line end: CR, CR LF or LF alone.
  for (;;) {
    const std::string_view bytes = reads_.From(at, 512);
    if (bytes.empty()) return std::nullopt;
    const std::size_t end = bytes.find_first_of("\r\n");
    if (end != std::string_view::npos) {
      at += end;
      break;
    }
    at += bytes.size();
  }
  return at + (reads_.From(at, 2).starts_with("\r\n") ? 2 : 1);
}

std::optional<std::uint64_t> NumberedLines::Reader::StartOf(std::uint64_t number) {
  const std::uint64_t noted = (number - 1) / kLinesBetweenNotes;
  if (noted >= starts_.published) return std::nullopt;
  std::optional<std::uint64_t> at = starts_.noted[noted];
  for (std::uint64_t line = noted * kLinesBetweenNotes + 1; line < number && at; ++line) {
    const std::uint8_t length = starts_.lengths[line - 1];
    at = length < kLong ? std::optional<std::uint64_t>(*at + length) : AfterLineAt(*at);
  }
  return at;
}

bool NumberedLines::Reader::Holds(std::uint64_t number, std::string_view record) {
  const std::optional<std::uint64_t> start = StartOf(number);
  if (!start) return false;
  const std::string_view bytes = reads_.From(*start, record.size() + 1);
  if (!bytes.starts_with(record)) return false;
  if (bytes.size() == record.size()) return true;
  const char next = bytes[record.size()];
  return next == kCarriageReturn || next == kLineFeed || next == kEndOfData;
}

}  // namespace fil
