#include "store/substitution_file.h"

#include "platform/files/text_bytes.h"

namespace fil {

TubeKey PadTubeNumber(std::string_view typed) {
  TubeKey key(typed.substr(0, kKeyLength));
  key.resize(kKeyLength, ' ');
  return key;
}

void WriteSubstitutionRecord(TextFile& file, std::string_view key, std::string_view substitute) {
  file.WriteText(key);
  file.WriteText(substitute);
  file.WriteLine();
}

CopyCounts CopyRecordsExcept(TextFile& in, std::string_view key, TextFile& out) {
  CopyCounts counts;
  bool keeping = false;
  // Kept lines that already end in CR LF go out as they stand, as one run of
  // bytes straight from the read buffer.
  std::string_view run;
  auto write_run = [&] {
    if (!run.empty()) out.WriteText(run);
    run = {};
  };
  auto on_line = [&](std::string_view line, std::string_view line_end, LinePart part) {
    if (StartsLine(part)) {
      ++counts.read;
      keeping = !KeyMatches(KeyFieldOf(line), key);
      if (keeping) ++counts.copied;
    }
    if (!keeping) return;
    if (EndsLine(part) && line_end.size() == 2) {
      if (run.data() + run.size() != line.data()) write_run();
      if (run.empty()) run = line;
      run =
          std::string_view(run.data(), static_cast<std::size_t>(line_end.data() + 2 - run.data()));
      return;
    }
    // A CR alone, a missing line end or a piece of a long line.
    write_run();
    out.WriteText(line);
    if (EndsLine(part)) out.WriteText(kLineEnd);
  };
  ForEachLine(in, on_line, write_run);
  return counts;
}

}  // namespace fil
