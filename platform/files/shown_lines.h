#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/files/text_file.h"
#include "platform/files/text_lines.h"

namespace fil {

// The lines an editor shows within the data, read by the shared line pass:
// a record is one line unless it holds LFs, each of which ends a line that
// the program cannot tell from the next. Lines of any length come whole.
class ShownLines {
 public:
  // on_line(number, text, ends_in_lf_alone) for each line in file order.
  // While on_line runs, line_start() is the offset where its line begins.
  template <typename OnLine>
  void Walk(TextFile& file, OnLine&& on_line) {
    std::string line;
    std::uint64_t offset = 0;  // of the piece at hand
    ForEachLine(file, [&](std::string_view piece, std::string_view line_end, LinePart part) {
      std::uint64_t piece_at = offset;
      offset += piece.size() + line_end.size();
      for (std::size_t lf; (lf = piece.find('\n')) != std::string_view::npos;) {
        line.append(piece.substr(0, lf));
        on_line(++lines_, std::string_view(line), true);
        line.clear();
        piece_at += lf + 1;
        line_start_ = piece_at;
        piece.remove_prefix(lf + 1);
        at_line_start_ = true;
      }
      line.append(piece);
      if (!line.empty()) at_line_start_ = false;
      if (!EndsLine(part)) return;
      // The data may end right after an LF: no empty line follows it then.
      if (!line_end.empty() || !line.empty()) on_line(++lines_, std::string_view(line), false);
      line.clear();
      line_start_ = offset;
      at_line_start_ = at_line_start_ || !line_end.empty();
    });
    data_end_ = file.Position();
  }
  std::uint64_t line_start() const noexcept { return line_start_; }
  std::uint64_t lines() const noexcept { return lines_; }
  std::uint64_t data_end() const noexcept { return data_end_; }
  // Whether the data ends at the start of a line.
  bool at_line_start() const noexcept { return at_line_start_; }

 private:
  std::uint64_t lines_ = 0;
  std::uint64_t line_start_ = 0;
  std::uint64_t data_end_ = 0;
  bool at_line_start_ = true;
};

}  // namespace fil
