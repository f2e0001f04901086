#pragma once

#include <functional>
#include <stdexcept>

#include "exchange/answers.h"
#include "platform/files/text_file.h"

namespace fil {

// tube.dat and its notes as they stand now: the files a reader opening the
// names gets.
struct FilePair {
  FileIdentity substitutions;
  FileIdentity notes;  // not known where there is no notes file
};
FilePair CurrentFilePair() noexcept;

// The same two files, neither changed (a missing notes file is the same as
// a missing one).
bool SameFiles(const FilePair& before, const FilePair& after) noexcept;

// Every read in a row saw a file change under it.
struct FilesKeptChanging : std::runtime_error {
  FilesKeptChanging() : std::runtime_error("the files kept changing while they were read") {}
};

// The answer `read` gives from one consistent pair of files. Nothing is
// locked, since the menu holds its lock across its questions; instead the
// pair is looked at before and after the read, and when either file was
// changed or replaced meanwhile the read is made again. Throws
// FilesKeptChanging after `attempts` reads that all saw a change.
JsonAnswer ReadConsistently(const std::function<JsonAnswer()>& read, int attempts = 8);

}  // namespace fil
