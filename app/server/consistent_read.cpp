#include "app/server/consistent_read.h"

#include <algorithm>

#include "store/notes.h"
#include "store/substitution_file.h"

namespace fil {
namespace {

bool Same(const FileIdentity& before, const FileIdentity& after) noexcept {
  return before.known ? before.Unchanged(after) : !after.known;
}

std::int64_t LastChangeNs(const FileIdentity& file) noexcept {
  return file.known ? std::max(file.modified_ns, file.changed_ns) : 0;
}

std::int64_t NowNs() noexcept {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

FilePair CurrentFilePair() noexcept {
  return {IdentityOfTarget(kSubstitutionFileName), IdentityOfTarget(kNotesFileName)};
}

bool SameFiles(const FilePair& before, const FilePair& after) noexcept {
  return Same(before.substitutions, after.substitutions) && Same(before.notes, after.notes);
}

JsonAnswer ReadConsistently(const std::function<JsonAnswer()>& read, FilePair* read_from,
                            int attempts) {
  for (int attempt = 0; attempt < attempts; ++attempt) {
    const FilePair before = CurrentFilePair();
    JsonAnswer answer = read();
    if (SameFiles(before, CurrentFilePair())) {
      if (read_from != nullptr) *read_from = before;
      return answer;
    }
  }
  throw FilesKeptChanging();
}

JsonAnswer KeptAnswers::Answer(const std::string& question,
                               const std::function<JsonAnswer()>& read) {
  if (SameFiles(files_, CurrentFilePair())) {
    if (const auto kept = answers_.find(question); kept != answers_.end()) return kept->second;
  }
  const std::int64_t started_ns = NowNs();
  FilePair read_from;
  JsonAnswer answer = ReadConsistently(read, &read_from);
  const std::int64_t settled_ns =
      started_ns - std::chrono::duration_cast<std::chrono::nanoseconds>(settled_).count();
  if (std::max(LastChangeNs(read_from.substitutions), LastChangeNs(read_from.notes)) >=
      settled_ns) {
    return answer;
  }
  if (!SameFiles(files_, read_from)) {
    answers_.clear();
    bytes_ = 0;
    files_ = read_from;
  }
  // When the answers fill their room, they start again from none.
  const std::size_t size = question.size() + answer.document.size();
  if (bytes_ + size > most_bytes_) {
    answers_.clear();
    bytes_ = 0;
  }
  if (size <= most_bytes_) {
    bytes_ += size;
    answers_.emplace(question, answer);
  }
  return answer;
}

}  // namespace fil
