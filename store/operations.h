#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files/durable_file.h"
#include "platform/files/folder_lock.h"
#include "store/change_count.h"
#include "store/notes.h"
#include "store/substitution_file.h"

namespace fil {

// The data commands as a shell runs them: no screen, no questions. Every
// failure of "tube.dat" or "temp.tub" throws an IoError that names the file.

// Opens "tube.dat" for reading, or throws an IoError naming it.
void OpenSubstitutionFile(TextFile& file);

// A record that a look-up found: the name it lists, and the record's note
// when the caller asked for notes (else, or without one, empty).
using FoundSink = std::function<void(std::string_view name, std::string_view note)>;

// The look-ups of the command line find names regardless of letter case: a
// name is typed as printed on the tube, and records in either case count.
// With notes, the notes file is read first, once, and only the notes of the
// records the question can find are kept: a large notes file costs one pass,
// not its size in memory.

// Each substitute recorded for `key`, in file order, as C lists them.
// Returns how many there were.
long long ListSubstitutes(const TubeKey& key, const FoundSink& found, bool with_notes = false);

// Each tube number (without its padding blanks) that has `substitute` among
// its recorded substitutes, in file order. Returns how many records said so.
long long ListTubesSubstitutedBy(std::string_view substitute, const FoundSink& found,
                                 bool with_notes = false);

// The records of `key` whose substitute is `substitute`, whatever their
// letter case, as "tube.dat" holds them (RecordLineOf), each once, in file
// order.
std::vector<std::string> FindRecords(const TubeKey& key, std::string_view substitute);

// Each distinct name, tube number or substitute, that `pattern` (a shell
// glob) matches, once whatever its case, in the order first seen. Returns how
// many there were.
long long SearchNames(std::string_view pattern, const FoundSink& found);

// For a look-up that found nothing: the tube numbers, or the substitutes, of
// the file most like the one asked for (SimilarNames), in one more pass.
std::vector<std::string> TubeNumbersLike(std::string_view tube);
std::vector<std::string> SubstitutesLike(std::string_view substitute);

struct DeleteCounts {
  long long records = 0;
  IoErrorCode unsynced = kIoOk;
  NotesCount notes;  // of the records deleted
  SecondFileFailure notes_failed;
};

// Deletes every record of `key`, whatever its letter case, and their notes,
// as one change under the lock the caller holds. Either file's refusal comes
// before anything is made. The records land first, so that whatever stops
// the change between the two files leaves at worst notes without their
// records, which check reports, never a record that lost its note.
DeleteCounts DeleteSubstitutes(const TubeKey& key, FolderLock& lock);

}  // namespace fil
