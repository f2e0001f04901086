#pragma once

#include <cstddef>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

#include "platform/files/text_file.h"
#include "platform/files/text_lines.h"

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
// Exchanged records and notes keep their substitutes whole, however long.
inline constexpr std::size_t kWholeSubstitute = std::numeric_limits<std::size_t>::max();

// A tube number in key form: exactly ten characters.
using TubeKey = std::string;

// Opens "tube.dat" for reading, or throws an IoError naming it.
void OpenSubstitutionFile(TextFile& file);

// The key form of a typed tube number: blanks appended, cut to ten
// characters. An empty entry becomes ten blanks.
TubeKey PadTubeNumber(std::string_view typed);

// A tube number as written out: the key without its padding blanks.
inline std::string_view TubeOfKey(std::string_view key_field) noexcept {
  const std::size_t last = key_field.find_last_not_of(' ');
  return key_field.substr(0, last == std::string_view::npos ? 0 : last + 1);
}

// A record as it travels in and out of the program: code-page-437 bytes,
// the tube number without the blanks that pad it to a key.
struct ExchangedRecord {
  std::string tube;
  std::string substitute;
  std::string note;  // empty: none
};

// A record's key belongs to a tube number only when it equals the key form
// byte for byte; a key field shorter than ten characters never does.
inline bool KeyMatches(std::string_view key_field, std::string_view key) noexcept {
  // Runs once per record of every scan: a compare of known length compiles
  // to a few loads instead of a library call.
  if (key_field.size() != kKeyLength || key.size() != kKeyLength) return key_field == key;
  return std::memcmp(key_field.data(), key.data(), kKeyLength) == 0;
}

// The key, the substitute unchanged, CR LF.
void WriteSubstitutionRecord(TextFile& file, std::string_view key, std::string_view substitute);
// The same record appended to `out`, for records gathered to land in one piece.
void AppendSubstitutionRecord(std::string& out, std::string_view key, std::string_view substitute);

// The fields of one line (its line end excluded): the key field is its first
// ten characters, the substitute field what follows, up to the limit.
inline std::string_view KeyFieldOf(std::string_view line) noexcept {
  return line.substr(0, kKeyLength);
}
inline std::string_view SubstituteFieldOf(std::string_view line, std::size_t limit) noexcept {
  return line.size() > kKeyLength ? line.substr(kKeyLength, limit) : std::string_view();
}

// The shared read loop over an open file: the action gets the key field and
// the substitute field (up to `limit`) of every record in file order, short
// and empty lines included, until the data ends. The file is then closed.
template <typename Action>
void ScanSubstitutions(TextFile& file, std::size_t limit, Action&& action) {
  ForEachLine(file, [&](std::string_view line, std::string_view, LinePart part) {
    if (StartsLine(part)) action(KeyFieldOf(line), SubstituteFieldOf(line, limit));
  });
  file.CloseFile();
}

struct CopyCounts {
  long long read = 0;
  long long copied = 0;
};

// How a key is compared: byte for byte, as the menu does, or regardless of
// letter case, as the command line does.
enum class LetterCase { kExact, kAny };

// The delete's pass: every record of `in` whose key does not match `key` goes
// to `out` in file order, its line whole however long, ended by CR LF; the
// records that match are left out. Reads to the end of the data; what stands
// behind it is kept as it was, unless it is nothing but Ctrl-Z end marks.
CopyCounts CopyRecordsExcept(TextFile& in, std::string_view key, TextFile& out,
                             LetterCase letters = LetterCase::kExact);

}  // namespace fil
