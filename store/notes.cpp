#include "store/notes.h"

#include <unordered_map>

#include "platform/base/text_bytes.h"
#include "platform/files/shown_lines.h"
#include "store/operations.h"
#include "store/record_changes.h"
#include "store/substitution_file.h"

namespace fil {
namespace {

constexpr char kNoteSeparator = '\t';

// Opens the notes file; false when there is none.
bool OpenNotes(TextFile& file) {
  const IoErrorCode code = file.TryOpenForReading();
  if (code == kFileNotFound) return false;
  ThrowIfFailed(code, kNotesFileName);
  return true;
}

// Rewrites the notes file: each note whose record `dropped` picks goes, every
// other line stays (ended by CR LF), `added` follows, and whatever stands
// behind a Ctrl-Z is kept. Returns how many notes went.
ChangeCount RewriteNotes(const std::function<bool(std::string_view)>& dropped,
                         std::string_view added) {
  long long removed = 0;
  Replacement replacement(
      [&](TextFile& source, TextFile& work) {
        removed = 0;
        ShownLines().Walk(source, [&](std::uint64_t, std::string_view line, bool) {
          if (const auto entry = ParseNoteLine(line); entry && dropped(entry->record)) {
            ++removed;
            return;
          }
          work.WriteLine(line);
        });
        work.WriteText(added);
        source.CopyHiddenTail(work);
      },
      nullptr, {kNotesFileName, kNotesWorkFileName});
  const IoErrorCode opened = replacement.Prepare();
  if (opened == kFileNotFound) {
    if (added.empty() || CreateNewFile(kNotesFileName, added)) return {};
    // Somebody made the file meanwhile: change the file as it now is.
    return RewriteNotes(dropped, added);
  }
  ThrowIfFailed(opened, kNotesFileName);
  if (removed == 0 && added.empty()) {
    replacement.Abandon();
    return {};
  }
  ThrowIfFailed(replacement.Commit(), kNotesFileName);
  return {removed, replacement.unsynced()};
}

}  // namespace

std::string RecordLineOf(std::string_view key_field, std::string_view substitute) {
  std::string record;
  record.reserve(key_field.size() + substitute.size());
  return record.append(key_field).append(substitute);
}

std::string_view TrimmedNote(std::string_view note) noexcept {
  constexpr std::string_view kBlanks = " \t";
  const std::size_t begin = note.find_first_not_of(kBlanks);
  if (begin == std::string_view::npos) return {};
  return note.substr(begin, note.find_last_not_of(kBlanks) - begin + 1);
}

std::string NoteProblem(std::string_view note) {
  if (note.empty()) return "is empty";
  for (const char c : note) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 32 || byte == 127) return "holds a control character";
  }
  if (note.size() > kNoteLimit)
    return "is longer than " + std::to_string(kNoteLimit) + " characters";
  return {};
}

std::optional<NoteLine> ParseNoteLine(std::string_view line) noexcept {
  const std::size_t separator = line.rfind(kNoteSeparator);
  if (separator == std::string_view::npos || separator < kKeyLength) return std::nullopt;
  return NoteLine{line.substr(0, separator), line.substr(separator + 1)};
}

bool ForEachNotesLine(const std::function<void(std::uint64_t, std::string_view)>& on_line) {
  TextFile file(kNotesFileName);
  if (!OpenNotes(file)) return false;
  ShownLines().Walk(
      file, [&](std::uint64_t number, std::string_view line, bool) { on_line(number, line); });
  file.CloseFile();
  return true;
}

void Notes::Set(std::string_view record, std::string_view note) {
  by_record_.insert_or_assign(std::string(record), std::string(note));
}

const std::string* Notes::Find(std::string_view record) const {
  const auto found = by_record_.find(record);
  return found == by_record_.end() ? nullptr : &found->second;
}

const std::string* Notes::Find(std::string_view key_field, std::string_view substitute) const {
  if (by_record_.empty()) return nullptr;
  return Find(RecordLineOf(key_field, substitute));
}

Notes ReadNotes() {
  Notes notes;
  ForEachNotesLine([&](std::uint64_t, std::string_view line) {
    if (const auto entry = ParseNoteLine(line)) notes.Set(entry->record, entry->note);
  });
  return notes;
}

std::string_view NoteOf(const Notes* notes, std::string_view key_field,
                        std::string_view substitute) {
  const std::string* note = notes == nullptr ? nullptr : notes->Find(key_field, substitute);
  return note == nullptr ? std::string_view() : std::string_view(*note);
}

ChangeCount SetNotes(const std::vector<Note>& notes) {
  // The last note given for a record is the one it keeps.
  std::unordered_map<std::string_view, std::size_t> last;
  for (std::size_t i = 0; i < notes.size(); ++i) last[notes[i].record] = i;
  std::string added;
  for (std::size_t i = 0; i < notes.size(); ++i) {
    if (last[notes[i].record] != i) continue;
    added.append(notes[i].record).append(1, kNoteSeparator).append(notes[i].text).append(kLineEnd);
  }
  const ChangeCount rewritten =
      RewriteNotes([&](std::string_view record) { return last.contains(record); }, added);
  return {static_cast<long long>(last.size()), rewritten.unsynced};
}

ChangeCount RemoveNotes(const std::function<bool(std::string_view record)>& chosen) {
  return RewriteNotes(chosen, {});
}

}  // namespace fil
