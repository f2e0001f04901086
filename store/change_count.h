#pragma once

#include <optional>

#include "platform/base/io_error.h"

namespace fil {

// A change that has been made: how many records (or notes) it concerned, and
// kIoOk or the code of the failed folder sync that a power loss may still
// undo it by.
struct ChangeCount {
  long long records = 0;
  IoErrorCode unsynced = kIoOk;
  // The same for the notes file, when the change went on to drop or set the
  // notes of its records.
  IoErrorCode notes_unsynced = kIoOk;
};

// A change of both files lands one file after the other. When the first has
// landed and the second could not, why not: the first stays, and the report
// must say both.
using SecondFileFailure = std::optional<IoError>;

}  // namespace fil
