#include "store/operations.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <unordered_set>

#include "platform/base/descriptor.h"
#include "platform/fatal/fatal.h"
#include "store/letter_case.h"
#include "store/matching.h"
#include "store/record_changes.h"

namespace fil {
namespace {

IoErrorCode WriteNewFile(const Descriptor& file, std::string_view contents) {
  if (const int err = WriteAll(file.get(), contents); err != 0) {
    return IoErrorFromErrno(err, IoOperation::kWrite);
  }
  if (const int err = SyncFile(file.get()); err != 0) {
    return IoErrorFromErrno(err, IoOperation::kSync);
  }
  // The new name is durable only once the folder is.
  const Descriptor folder = Descriptor::Open(".", O_RDONLY | O_DIRECTORY);
  if (!folder) return IoErrorFromErrno(errno, IoOperation::kOpen);
  if (const int err = SyncFile(folder.get()); err != 0) {
    return IoErrorFromErrno(err, IoOperation::kSync);
  }
  return kIoOk;
}

}  // namespace

void OpenSubstitutionFile(TextFile& file) {
  if (const IoErrorCode code = file.TryOpenForReading(); code != kIoOk) {
    FatalFileError(code, kSubstitutionFileName);
  }
}

long long ListSubstitutes(const TubeKey& key, const FoundSink& found) {
  const std::string folded_key = CaseFolded(key);
  TextFile file(kSubstitutionFileName);
  OpenSubstitutionFile(file);
  long long matches = 0;
  ScanSubstitutions(file, kLookupLimit, [&](std::string_view key_field, std::string_view sub) {
    if (!KeyMatchesAnyCase(key_field, folded_key)) return;
    ++matches;
    found(sub);
  });
  return matches;
}

long long ListTubesSubstitutedBy(std::string_view substitute, const FoundSink& found) {
  TextFile file(kSubstitutionFileName);
  OpenSubstitutionFile(file);
  long long matches = 0;
  ScanSubstitutions(file, kLookupLimit, [&](std::string_view key_field, std::string_view sub) {
    if (!SameLetters(sub, substitute)) return;
    ++matches;
    found(TubeOfKey(key_field));
  });
  return matches;
}

long long SearchNames(std::string_view pattern, const FoundSink& found) {
  const Glob glob(pattern);
  std::unordered_set<std::string> seen;
  const auto consider = [&](std::string_view name) {
    if (!glob.Matches(name) || !seen.insert(CaseFolded(name)).second) return;
    found(name);
  };
  TextFile file(kSubstitutionFileName);
  OpenSubstitutionFile(file);
  ScanSubstitutions(file, kLookupLimit, [&](std::string_view key_field, std::string_view sub) {
    consider(TubeOfKey(key_field));
    consider(sub);
  });
  return static_cast<long long>(seen.size());
}

std::vector<std::string> TubeNumbersLike(std::string_view tube) {
  SimilarNames similar(tube);
  TextFile file(kSubstitutionFileName);
  OpenSubstitutionFile(file);
  ScanSubstitutions(file, kLookupLimit, [&](std::string_view key_field, std::string_view) {
    similar.Consider(TubeOfKey(key_field));
  });
  return similar.Best();
}

std::vector<std::string> SubstitutesLike(std::string_view substitute) {
  SimilarNames similar(substitute);
  TextFile file(kSubstitutionFileName);
  OpenSubstitutionFile(file);
  ScanSubstitutions(file, kLookupLimit,
                    [&](std::string_view, std::string_view sub) { similar.Consider(sub); });
  return similar.Best();
}

long long DeleteSubstitutes(const TubeKey& key) {
  CopyCounts counts;
  Replacement replacement([&](TextFile& source, TextFile& work) {
    counts = CopyRecordsExcept(source, key, work, LetterCase::kAny);
  });
  if (const IoErrorCode code = replacement.Prepare(); code != kIoOk) {
    FatalFileError(code, kSubstitutionFileName);
  }
  if (const IoErrorCode code = replacement.Commit(); code != kIoOk) {
    FatalFileError(code, kSubstitutionFileName);
  }
  return counts.read - counts.copied;
}

bool CreateNewFile(const char* name, std::string_view contents) {
  Descriptor file = Descriptor::Open(name, O_WRONLY | O_CREAT | O_EXCL, 0666);
  if (!file && errno == EEXIST) return false;
  if (!file) FatalFileError(IoErrorFromErrno(errno, IoOperation::kOpen), name);
  IoErrorCode code = WriteNewFile(file, contents);
  if (const int err = file.Close(); code == kIoOk && err != 0) {
    code = IoErrorFromErrno(err, IoOperation::kClose);
  }
  if (code != kIoOk) {
    ::unlink(name);
    FatalFileError(code, name);
  }
  return true;
}

}  // namespace fil
