#include "store/queries.h"

#include <algorithm>
#include <cerrno>
#include <unordered_set>
#include <utility>

#include "platform/files/durable_file.h"
#include "store/letter_case.h"
#include "store/matching.h"
#include "store/record_changes.h"

namespace fil {
namespace {

// Every record of "tube.dat" as the look-ups read it, with as much of each
// substitute as `limit` keeps, to `action`.
template <typename Action>
void ScanForLookUp(std::size_t limit, Action&& action) {
  TextFile file(kSubstitutionFileName);
  OpenSubstitutionFile(file);
  ScanSubstitutions(file, limit, std::forward<Action>(action));
}

}  // namespace

long long ListSubstitutes(const TubeKey& key, const FoundSink& found, const Notes* notes) {
  const std::string folded_key = CaseFolded(key);
  long long matches = 0;
  // A note belongs to the whole record; the list shows as much of a
  // substitute as a look-up reads.
  ScanForLookUp(kWholeSubstitute, [&](std::string_view key_field, std::string_view sub) {
    if (!KeyMatchesAnyCase(key_field, folded_key)) return;
    ++matches;
    found(sub.substr(0, kLookupLimit), NoteOf(notes, key_field, sub));
  });
  return matches;
}

long long ListTubesSubstitutedBy(std::string_view substitute, const FoundSink& found,
                                 const Notes* notes) {
  long long matches = 0;
  ScanForLookUp(kWholeSubstitute, [&](std::string_view key_field, std::string_view sub) {
    if (!SameLetters(sub, substitute)) return;
    ++matches;
    found(TubeOfKey(key_field), NoteOf(notes, key_field, sub));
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

}  // namespace fil
