#include "store/substitution_file.h"

namespace fil {

TubeKey PadTubeNumber(std::string_view typed) {
  TubeKey key(typed.substr(0, kKeyLength));
  key.resize(kKeyLength, ' ');
  return key;
}

void ReadSubstitutionRecord(TextFile& file, std::size_t limit, SubstitutionRecord& record) {
  file.ReadField(kKeyLength, record.key);
  file.ReadField(limit, record.substitute);
  file.SkipRestOfLine();
}

void WriteSubstitutionRecord(TextFile& file, std::string_view key, std::string_view substitute) {
  file.WriteText(key);
  file.WriteText(substitute);
  file.WriteLine();
}

CopyCounts CopyRecordsExcept(TextFile& in, std::string_view key, TextFile& out) {
  CopyCounts counts;
  std::string key_field;
  for (;;) {
    // Kept lines that already end in CR LF go out as they stand, as one run
    // of bytes straight from the read buffer.
    const std::string_view bytes = in.BufferedInput().bytes;
    const char* run = bytes.data();
    auto write_run_to = [&](const char* end) {
      out.WriteText(std::string_view(run, static_cast<std::size_t>(end - run)));
    };
    const std::size_t used =
        ForEachCompleteLine(bytes, [&](std::string_view line, std::string_view line_end) {
          ++counts.read;
          const char* after = line_end.data() + line_end.size();
          if (KeyMatches(KeyFieldOf(line), key)) {
            write_run_to(line.data());
            run = after;
            return;
          }
          ++counts.copied;
          if (line_end.size() == 1) {  // a CR alone becomes CR LF
            write_run_to(line_end.data());
            out.WriteText("\r\n");
            run = after;
          }
        });
    write_run_to(bytes.data() + used);
    in.Consume(used);

    if (in.AtEndOfFile()) return counts;
    ++counts.read;
    in.ReadField(kKeyLength, key_field);
    if (KeyMatches(key_field, key)) {
      in.SkipRestOfLine();
      continue;
    }
    out.WriteText(key_field);
    in.CopyRestOfLine(out);
    out.WriteLine();
    ++counts.copied;
  }
}

}  // namespace fil
