#include "store/delete.h"

#include "store/letter_case.h"
#include "store/record_changes.h"

namespace fil {

DeleteCounts DeleteSubstitutes(const TubeKey& key, FolderLock& lock) {
  const std::string folded_key = CaseFolded(key);
  const auto of_key = [&](std::string_view record) {
    return KeyMatchesAnyCase(KeyFieldOf(record), folded_key);
  };
  CopyCounts counts;
  Replacement records([&](TextFile& source, TextFile& work) {
    counts = CopyRecordsExcept(source, key, work, LetterCase::kAny);
  });
  NotesChange notes(of_key, nullptr);

  ThrowIfFailed(records.Check(), kSubstitutionFileName);
  // A notes file that cannot be changed stops the delete only when it holds
  // a note of the records to go.
  bool notes_may_change = true;
  try {
    notes.Check();
  } catch (const IoError&) {
    bool holds_one = false;
    ForEachNotesLine([&](std::uint64_t, std::string_view line, bool whole) {
      const auto entry = whole ? ParseNoteLine(line) : std::nullopt;
      holds_one = holds_one || (entry && of_key(entry->record));
    });
    if (holds_one) throw;
    notes_may_change = false;
  }

  ThrowIfFailed(records.Prepare(), kSubstitutionFileName);
  // Nothing to delete: nothing is written, and the notes stay as they are.
  if (counts.read == counts.copied) {
    (void)records.Abandon();
    return {};
  }
  const bool notes_change = notes_may_change && notes.Prepare();
  ThrowIfFailed(records.Commit(lock), kSubstitutionFileName);
  DeleteCounts deleted{counts.read - counts.copied, records.unsynced(), {}, {}};
  if (notes_change) {
    deleted.notes_failed =
        LandSecond(kNotesFileName, deleted.unsynced, [&] { return notes.Commit(lock); });
  }
  deleted.notes = notes.counts();
  return deleted;
}

}  // namespace fil
