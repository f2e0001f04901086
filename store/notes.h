#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "store/change_count.h"

namespace fil {

// A note is one line that a technician needs beside a substitute ("heater
// 1.3 A against 0.9 A"). The layout of "tube.dat" and the menu's screens are
// fixed, so the notes live in a file of their own beside it, in code page 437
// like it: one line per note, the record it belongs to exactly as "tube.dat"
// holds it (the ten-character key, then the substitute), a TAB, the note,
// CR LF. A note holds no control character, so the last TAB of a line is the
// one that ends the record, whatever the substitute holds. A missing file
// means no notes.
inline constexpr char kNotesFileName[] = "notes.dat";
// The work file through which the notes file is replaced.
inline constexpr char kNotesWorkFileName[] = "temp.not";
inline constexpr std::size_t kNoteLimit = 200;

// The line of a record as "tube.dat" holds it, without its line end: the key
// field, then the substitute. A note names its record by it.
std::string RecordLineOf(std::string_view key_field, std::string_view substitute);

// `note` without the blanks and TABs around it, which no format could keep
// apart from the blanks that separate it.
std::string_view TrimmedNote(std::string_view note) noexcept;

// Why `note` (code page 437, trimmed) cannot be a note; empty when it can.
std::string NoteProblem(std::string_view note);

// What one line of the notes file holds, when it is a note.
struct NoteLine {
  std::string_view record;
  std::string_view note;
};
std::optional<NoteLine> ParseNoteLine(std::string_view line) noexcept;

// on_line(number, line) for each line of the notes file as an editor shows
// it; an LF alone ends a line too, since an editor may save the file so and
// a note never holds one. Returns false, calling nothing, when there is no
// notes file. Any other failure throws an IoError naming the file.
bool ForEachNotesLine(const std::function<void(std::uint64_t, std::string_view)>& on_line);

// The notes by the record they belong to. Where a record has two lines, the
// later one counts.
class Notes {
 public:
  void Set(std::string_view record, std::string_view note);
  // The note of the record with `key_field` and `substitute`, or null.
  const std::string* Find(std::string_view key_field, std::string_view substitute) const;
  const std::string* Find(std::string_view record) const;
  bool empty() const noexcept { return by_record_.empty(); }

 private:
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const noexcept {
      return std::hash<std::string_view>{}(text);
    }
  };
  std::unordered_map<std::string, std::string, Hash, std::equal_to<>> by_record_;
};

// Every note of the notes file; none when there is no such file.
Notes ReadNotes();

// The note of the record with `key_field` and `substitute`; empty when it has
// none or no notes are given.
std::string_view NoteOf(const Notes* notes, std::string_view key_field,
                        std::string_view substitute);

struct Note {
  std::string record;  // RecordLineOf the record
  std::string text;
};

// Gives each record its note, in place of any it had, through the work file
// and the atomic, durable replacement; a missing notes file is made. The
// caller holds the folder lock. Returns how many records got a note.
ChangeCount SetNotes(const std::vector<Note>& notes);

// Removes every note whose record `chosen` picks, the same way, and returns
// how many went. Lines that hold no note stay.
ChangeCount RemoveNotes(const std::function<bool(std::string_view record)>& chosen);

}  // namespace fil
