#include "store/operations.h"

#include <algorithm>
#include <cerrno>
#include <unordered_set>
#include <utility>

#include "platform/files/durable_file.h"
#include "store/letter_case.h"
#include "store/matching.h"
#include "store/record_changes.h"

namespace fil {
void OpenSubstitutionFile(TextFile& file) {
  ThrowIfFailed(file.TryOpenForReading(), kSubstitutionFileName);
}

namespace {

// Every record of "tube.dat" as the look-ups read it, with as much of each
// substitute as `limit` keeps, to `action`.
template <typename Action>
void ScanForLookUp(std::size_t limit, Action&& action) {
  TextFile file(kSubstitutionFileName);
  OpenSubstitutionFile(file);
  ScanSubstitutions(file, limit, std::forward<Action>(action));
}

// The notes of the records a look-up finds, when it is asked for them: the
// notes file is read before "tube.dat", so that the records can be listed
// as they are read, and `found` picks, by the question alone, the notes of
// every record the look-up can find.
Notes NotesOfRecordsFound(bool with_notes, const WantedRecords& found) {
  return with_notes ? ReadNotes(found) : Notes();
}

}  // namespace

long long ListSubstitutes(const TubeKey& key, const FoundSink& found, bool with_notes) {
  const std::string folded_key = CaseFolded(key);
  const auto of_key = [&](std::string_view key_field) {
    return KeyMatchesAnyCase(key_field, folded_key);
  };
  const Notes notes = NotesOfRecordsFound(
      with_notes, [&](std::string_view record) { return of_key(KeyFieldOf(record)); });
  long long matches = 0;
  // A note belongs to the whole record; the list shows as much of a
  // substitute as a look-up reads.
  ScanForLookUp(kWholeSubstitute, [&](std::string_view key_field, std::string_view sub) {
    if (!of_key(key_field)) return;
    ++matches;
    found(sub.substr(0, kLookupLimit), NoteOf(&notes, key_field, sub));
  });
  return matches;
}

long long ListTubesSubstitutedBy(std::string_view substitute, const FoundSink& found,
                                 bool with_notes) {
  const Notes notes = NotesOfRecordsFound(with_notes, [&](std::string_view record) {
    return SameLetters(SubstituteFieldOf(record, kWholeSubstitute), substitute);
  });
  long long matches = 0;
  ScanForLookUp(kWholeSubstitute, [&](std::string_view key_field, std::string_view sub) {
    if (!SameLetters(sub, substitute)) return;
    ++matches;
    found(TubeOfKey(key_field), NoteOf(&notes, key_field, sub));
  });
  return matches;
}

std::vector<std::string> FindRecords(const TubeKey& key, std::string_view substitute) {
  const std::string folded_key = CaseFolded(key);
  TextFile file(kSubstitutionFileName);
  OpenSubstitutionFile(file);
  std::vector<std::string> records;
  ScanSubstitutions(file, kWholeSubstitute, [&](std::string_view key_field, std::string_view sub) {
    if (!KeyMatchesAnyCase(key_field, folded_key) || !SameLetters(sub, substitute)) return;
    std::string record = RecordLineOf(key_field, sub);
    if (std::find(records.begin(), records.end(), record) == records.end()) {
      records.push_back(std::move(record));
    }
  });
  return records;
}

long long SearchNames(std::string_view pattern, const FoundSink& found) {
  const Glob glob(pattern);
  std::unordered_set<std::string> seen;
  const auto consider = [&](std::string_view name) {
    if (!glob.Matches(name) || !seen.insert(CaseFolded(name)).second) return;
    found(name, {});
  };
  ScanForLookUp(kLookupLimit, [&](std::string_view key_field, std::string_view sub) {
    consider(TubeOfKey(key_field));
    consider(sub);
  });
  return static_cast<long long>(seen.size());
}

std::vector<std::string> TubeNumbersLike(std::string_view tube) {
  SimilarNames similar(tube);
  ScanForLookUp(kLookupLimit, [&](std::string_view key_field, std::string_view) {
    similar.Consider(TubeOfKey(key_field));
  });
  return similar.Best();
}

std::vector<std::string> SubstitutesLike(std::string_view substitute) {
  SimilarNames similar(substitute);
  ScanForLookUp(kLookupLimit,
                [&](std::string_view, std::string_view sub) { similar.Consider(sub); });
  return similar.Best();
}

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
