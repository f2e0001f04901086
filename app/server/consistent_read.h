#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <stdexcept>
#include <string>
#include <unordered_map>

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
// changed or replaced meanwhile the read is made again. The pair it read
// goes to `read_from`. Throws FilesKeptChanging after `attempts` reads that
// all saw a change.
JsonAnswer ReadConsistently(const std::function<JsonAnswer()>& read, FilePair* read_from = nullptr,
                            int attempts = 8);

// Answers kept while the pair of files they were read from stands as it
// was: each use first looks at the pair (identity, size, modification and
// change times), and any change drops every answer.
//
// A file's times advance in steps of the kernel's clock tick, so a change
// made in the same tick as the last one could leave them as they were. An
// answer is therefore kept only when both files were last changed a while
// before its read began: a later change then always shows in their times.
// Files changed moments ago are read for every answer until they settle.
class KeptAnswers {
 public:
  // How long before a read the files must have been changed last: more
  // than a clock tick, however coarse.
  static constexpr std::chrono::milliseconds kSettled{1000};

  explicit KeptAnswers(std::size_t most_bytes = 1 << 20,
                       std::chrono::milliseconds settled = kSettled)
      : most_bytes_(most_bytes), settled_(settled) {}

  // The answer kept for `question`, or the one `read` gives now (through
  // ReadConsistently), kept for the next time when the files have settled.
  // When the answers would outgrow `most_bytes`, the others are dropped.
  JsonAnswer Answer(const std::string& question, const std::function<JsonAnswer()>& read);

 private:
  std::size_t most_bytes_;
  std::chrono::milliseconds settled_;
  std::size_t bytes_ = 0;
  FilePair files_;
  std::unordered_map<std::string, JsonAnswer> answers_;
};

}  // namespace fil
