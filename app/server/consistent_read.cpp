#include "app/server/consistent_read.h"

#include "store/notes.h"
#include "store/substitution_file.h"

namespace fil {
namespace {

bool Same(const FileIdentity& before, const FileIdentity& after) noexcept {
  return before.known ? before.Unchanged(after) : !after.known;
}

}  // namespace

FilePair CurrentFilePair() noexcept {
  return {IdentityBehind(kSubstitutionFileName), IdentityBehind(kNotesFileName)};
}

bool SameFiles(const FilePair& before, const FilePair& after) noexcept {
  return Same(before.substitutions, after.substitutions) && Same(before.notes, after.notes);
}

JsonAnswer ReadConsistently(const std::function<JsonAnswer()>& read, int attempts) {
  for (int attempt = 0; attempt < attempts; ++attempt) {
    const FilePair before = CurrentFilePair();
    JsonAnswer answer = read();
    if (SameFiles(before, CurrentFilePair())) return answer;
  }
  throw FilesKeptChanging();
}

}  // namespace fil
