#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/text_file.h"

namespace fil {

inline constexpr char kSubstitutionFileName[] = "tube.dat";
inline constexpr char kWorkFileName[] = "temp.tub";

inline constexpr std::size_t kKeyLength = 10;
// Typed tube numbers and substitutes keep at most this many characters.
inline constexpr std::size_t kTypedLimit = 10;
// How much of a substitute a look-up or listing reads, and how much a copy
// that rewrites records keeps.
inline constexpr std::size_t kLookupLimit = 128;
inline constexpr std::size_t kCopyLimit = 70;

// A tube number in key form: exactly ten characters.
using TubeKey = std::string;

// The key form of a typed tube number: blanks appended, cut to ten
// characters. An empty entry becomes ten blanks.
TubeKey PadTubeNumber(std::string_view typed);

// A record's key belongs to a tube number only when it equals the key form
// byte for byte; a key field shorter than ten characters never does.
inline bool KeyMatches(std::string_view key_field, std::string_view key) noexcept {
  return key_field == key;
}

struct SubstitutionRecord {
  std::string key;         // KeyField, 0 to 10 characters
  std::string substitute;  // SubstituteField, 0 to `limit` characters
};

// One line: the KeyField, the SubstituteField up to `limit`, then the rest of
// the line is skipped.
void ReadSubstitutionRecord(TextFile& file, std::size_t limit, SubstitutionRecord& record);
// The key, the substitute unchanged, CR LF.
void WriteSubstitutionRecord(TextFile& file, std::string_view key, std::string_view substitute);

// The shared read loop over an open file: the action gets every record in file
// order, short and empty lines included, until the data ends.
template <typename Action>
void ScanRecords(TextFile& file, std::size_t limit, Action&& action) {
  SubstitutionRecord record;
  while (!file.AtEndOfFile()) {
    ReadSubstitutionRecord(file, limit, record);
    action(std::string_view(record.key), std::string_view(record.substitute));
  }
}

// The read loop, closing the file at the end.
template <typename Action>
void ScanOpenFile(TextFile& file, std::size_t limit, Action&& action) {
  ScanRecords(file, limit, action);
  file.CloseFile();
}

}  // namespace fil
