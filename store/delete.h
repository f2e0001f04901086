#pragma once

#include "platform/files/folder_lock.h"
#include "store/change_count.h"
#include "store/notes.h"
#include "store/substitution_file.h"

namespace fil {

struct DeleteCounts {
  long long records = 0;
  IoErrorCode unsynced = kIoOk;
  NotesCount notes;  // of the records deleted
  SecondFileFailure notes_failed;
};

// Deletes every record of `key`, whatever its letter case, and their notes,
// as one change under the lock the caller holds; where there is none,
// nothing is written. Either file's refusal comes before anything is made. The records land first,
// so that whatever stops the change between the two files leaves at worst notes without their
// records, which check reports, never a record that lost its note.
DeleteCounts DeleteSubstitutes(const TubeKey& key, FolderLock& lock);

}  // namespace fil
