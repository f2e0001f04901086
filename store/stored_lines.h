#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files/text_file.h"
#include "store/duplicate_filter.h"

namespace fil {

// A file read forward through a window of its bytes, as a DuplicateFilter
// reads back its records: in rising order, most close to the one before.
class ForwardReads {
 public:
  explicit ForwardReads(TextFile& file) : file_(file) {}
  // The bytes from `offset` on that the window holds, at least `wanted` of
  // them unless the file (or, past EndAt, its data) ends first; read anew
  // when the window does not hold them.
  std::string_view From(std::uint64_t offset, std::size_t wanted);
  // Takes the file to end at `end`: nothing at or past it is read.
  void EndAt(std::uint64_t end) noexcept { end_ = end; }

 private:
  // A read costs a call into the kernel; a window of a few pages holds the
  // records of several calls where they lie close together, and costs
  // little to copy where they do not.
  static constexpr std::size_t kWindow = 4096;

  TextFile& file_;
  std::uint64_t end_ = ~std::uint64_t{0};
  std::uint64_t start_ = 0;
  std::string window_;
};

// The lines of a text file as StoredRecords, each by the offset where it
// begins: a record stands there when its bytes are there, followed by one of
// `line_ends` or by the end of what the file holds.
class LinesInFile final : public StoredRecords {
 public:
  LinesInFile(TextFile& file, std::string_view line_ends) : reads_(file), line_ends_(line_ends) {}
  bool Holds(std::uint64_t offset, std::string_view record) override;
  void EndAt(std::uint64_t end) noexcept { reads_.EndAt(end); }

 private:
  ForwardReads reads_;
  std::string_view line_ends_;
};

// The lines of a text file as an editor shows them (a CR, a CR LF and an LF
// alone each end one), as StoredRecords by their numbers from 1, so that a
// repeat's earlier line comes with its number. A line is found from the
// nearest line before it whose start was noted, by counting line ends.
class NumberedLines final : public StoredRecords {
 public:
  explicit NumberedLines(TextFile& file) : reads_(file) {}
  // Tells where line `number` begins, for each line in order.
  void LineStarts(std::uint64_t number, std::uint64_t offset) {
    if ((number - 1) % kLinesBetweenNotes == 0) noted_.push_back(offset);
  }
  bool Holds(std::uint64_t number, std::string_view record) override;

 private:
  // Half a byte a line; a line is found within a few hundred bytes.
  static constexpr std::uint64_t kLinesBetweenNotes = 16;
  // The offset where line `number` begins, or nothing past the file's end.
  std::optional<std::uint64_t> StartOf(std::uint64_t number);

  ForwardReads reads_;
  std::vector<std::uint64_t> noted_;
};

}  // namespace fil
