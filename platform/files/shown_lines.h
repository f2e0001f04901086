#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/files/text_file.h"
#include "platform/files/text_lines.h"

namespace fil {

// The lines an editor shows within the data, read by the shared line pass:
// a record is one line unless it holds LFs, each of which ends a line that
// the program cannot tell from the next. Lines come whole up to `longest`
// bytes; a longer one comes in pieces of at most that many, so that no line,
// however long, is ever held whole.
class ShownLines {
 public:
  explicit ShownLines(std::size_t longest = std::string::npos) noexcept : longest_(longest) {}

  // on_line(number, text, ends_in_lf_alone) for each line in file order, or
  // for each piece of a line longer than `longest`. While on_line runs,
  // line_start() is the offset where its line begins and part() says which
  // piece of it `text` is; ends_in_lf_alone counts only where the line ends.
  template <typename OnLine>
  void Walk(TextFile& file, OnLine&& on_line) {
    std::string line;
    std::uint64_t offset = 0;  // of the piece at hand
    bool cut = false;          // a piece of the line has gone already
    const auto take = [&](std::string_view bytes) {
      while (line.size() + bytes.size() > longest_) {
        const std::size_t room = longest_ - line.size();
        line.append(bytes.substr(0, room));
        bytes.remove_prefix(room);
        part_ = cut ? LinePart::kMiddle : LinePart::kHead;
        on_line(lines_ + 1, std::string_view(line), false);
        cut = true;
        line.clear();
      }
      line.append(bytes);
    };
    const auto end_line = [&](bool lf_alone) {
      part_ = cut ? LinePart::kTail : LinePart::kWhole;
      on_line(++lines_, std::string_view(line), lf_alone);
      line.clear();
      cut = false;
    };
    ForEachLine(file, [&](std::string_view piece, std::string_view line_end, LinePart part) {
      std::uint64_t piece_at = offset;
      offset += piece.size() + line_end.size();
      const std::size_t first_lf = piece.find('\n');
      if (first_lf == std::string_view::npos && part == LinePart::kWhole && line.empty() && !cut &&
          piece.size() <= longest_) {
        // The common line, whole and without an LF, goes on as it stands in
        // the read buffer, not copied.
        if (!piece.empty()) at_line_start_ = false;
        if (!line_end.empty() || !piece.empty()) {
          part_ = LinePart::kWhole;
          on_line(++lines_, piece, false);
        }
        line_start_ = offset;
        at_line_start_ = at_line_start_ || !line_end.empty();
        return;
      }
      for (std::size_t lf; (lf = piece.find('\n')) != std::string_view::npos;) {
        take(piece.substr(0, lf));
        end_line(true);
        piece_at += lf + 1;
        line_start_ = piece_at;
        piece.remove_prefix(lf + 1);
        at_line_start_ = true;
      }
      take(piece);
      if (!line.empty() || cut) at_line_start_ = false;
      if (!EndsLine(part)) return;
      // The data may end right after an LF: no empty line follows it then.
      if (!line_end.empty() || !line.empty() || cut) end_line(false);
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
  // Which piece of its line the text handed to on_line is: kWhole but for a
  // line longer than `longest`.
  LinePart part() const noexcept { return part_; }

 private:
  std::size_t longest_;
  LinePart part_ = LinePart::kWhole;
  std::uint64_t lines_ = 0;
  std::uint64_t line_start_ = 0;
  std::uint64_t data_end_ = 0;
  bool at_line_start_ = true;
};

}  // namespace fil
