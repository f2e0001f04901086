#include "store/substitution_file.h"

#include "platform/base/text_bytes.h"
#include "store/letter_case.h"

namespace fil {

void OpenSubstitutionFile(TextFile& file) {
  ThrowIfFailed(file.TryOpenForReading(), kSubstitutionFileName);
}

TubeKey PadTubeNumber(std::string_view typed) {
  TubeKey key(typed.substr(0, kKeyLength));
  key.resize(kKeyLength, ' ');
  return key;
}

void AppendSubstitutionRecord(std::string& out, std::string_view key, std::string_view substitute) {
  out.append(key).append(substitute).append(kLineEnd);
}

void WriteSubstitutionRecord(TextFile& file, std::string_view key, std::string_view substitute) {
  file.WriteText(key);
  file.WriteText(substitute);
  file.WriteLine();
}

CopyCounts CopyRecordsExcept(TextFile& in, std::string_view key, TextFile& out,
                             LetterCase letters) {
  const bool any_case = letters == LetterCase::kAny;
  const std::string folded_key = any_case ? CaseFolded(key) : std::string();
  CopyCounts counts;
  long long left_out = 0;
  bool keeping = false;
  // Kept lines that already end in CR LF go out as they stand: one run of
  // bytes straight from the read buffer, grown line by line while kept lines
  // follow each other, so most lines cost a pointer move and nothing more.
  const char* run_begin = nullptr;
  const char* run_end = nullptr;
  auto write_run = [&] {
    if (run_begin != nullptr) {
      out.WriteText(std::string_view(run_begin, static_cast<std::size_t>(run_end - run_begin)));
    }
    run_begin = run_end = nullptr;
  };
  auto on_line = [&](std::string_view line, std::string_view line_end, LinePart part) {
    if (StartsLine(part)) {
      ++counts.read;
      const std::string_view key_field = KeyFieldOf(line);
      keeping = any_case ? !KeyMatchesAnyCase(key_field, folded_key) : !KeyMatches(key_field, key);
      if (!keeping) ++left_out;
    }
    if (keeping && line_end.size() == 2) {
      // The lines of one buffer follow each other, and whatever else ends
      // a run writes it first, so a run is either empty or ends right here.
      if (run_begin == nullptr) run_begin = line.data();
      run_end = line_end.data() + 2;
      return;
    }
    // A left-out line ends the run; so does a CR alone, a missing line end
    // or a piece of a long line, which are written as they come.
    write_run();
    if (!keeping) return;
    out.WriteText(line);
    if (EndsLine(part)) out.WriteText(kLineEnd);
  };
  ForEachLine(in, on_line, write_run);
  in.CopyHiddenTail(out);
  counts.copied = counts.read - left_out;
  return counts;
}

}  // namespace fil
