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

}  // namespace fil
