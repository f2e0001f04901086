#pragma once

#include <functional>
#include <vector>

#include "platform/files/folder_lock.h"
#include "store/change_count.h"
#include "store/notes.h"
#include "store/substitution_file.h"

namespace fil {

// The records to import, a row of the input at a time, as it is read.
class ImportFeed {
 public:
  // The records of the next row, replacing `records`; a row may hold none.
  // False once the input has ended.
  virtual bool NextRecords(std::vector<ExchangedRecord>& records) = 0;
  // How many rows were refused so far. With any, nothing is imported, and
  // the rest of the input is read only for its problems.
  virtual long long RefusedRows() const = 0;

 protected:
  ~ImportFeed() = default;
};

struct ImportCounts {
  long long added = 0;
  long long already_there = 0;
  IoErrorCode unsynced = kIoOk;  // see ChangeCount
  NotesCount notes;              // the notes the records came with
  // The notes landed, but the records could not: why not.
  SecondFileFailure records_failed;
};

enum class ImportEnd {
  kImported,          // the new records are in "tube.dat" (none, if all were there)
  kRefused,           // the input had bad rows: nothing was imported
  kStopped,           // asked to stop before the end: nothing was imported
  kChangedMeanwhile,  // somebody else changed "tube.dat": nothing was imported
};

struct ImportResult {
  ImportEnd end = ImportEnd::kImported;
  ImportCounts counts;
};

// Asked now and then while the input is read: true ends the import.
using StopRequest = std::function<bool()>;

// Adds the records of `feed` that "tube.dat" does not hold yet, in their
// order and each once, all in one step: the new file is built as the work
// file while the input streams in (the old data as it is, the new records,
// then whatever stood behind a Ctrl-Z) and replaces the old one at once, so
// that at every moment "tube.dat" is the old file or the new one. Each record
// that came with a note gets that note, in place of any it had; the notes
// wait in a scratch file, so that memory does not grow with the input beyond
// an index of the records. The notes land before the records, so that
// whatever stops the import between the two leaves at worst notes without
// their records, never a record without the note it came with.
// `rows_expected`, when known, is about how many rows the feed brings; the
// index of the records is sized by it. The caller holds `lock`.
ImportResult ImportRecords(ImportFeed& feed, const StopRequest& stop_requested, FolderLock& lock,
                           std::uint64_t rows_expected = 0);

// A few records, as add brings them: appended durably after the data, but
// for those "tube.dat" already holds, each once; each record that comes with
// a note gets that note, the notes landing first. The caller holds `lock`.
ImportCounts AddRecords(const std::vector<ExchangedRecord>& records, FolderLock& lock);

}  // namespace fil
