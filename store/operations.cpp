#include "store/operations.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "exchange/records.h"
#include "platform/base/descriptor.h"
#include "platform/fatal/fatal.h"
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
  TextFile file(kSubstitutionFileName);
  OpenSubstitutionFile(file);
  long long matches = 0;
  ScanSubstitutions(file, kLookupLimit, [&](std::string_view key_field, std::string_view sub) {
    if (!KeyMatches(key_field, key)) return;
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
    if (sub != substitute) return;
    ++matches;
    found(TubeOfKey(key_field));
  });
  return matches;
}

long long AppendSubstitutes(const TubeKey& key, const std::vector<std::string>& substitutes) {
  std::string bytes;
  for (const std::string& substitute : substitutes) {
    AppendSubstitutionRecord(bytes, key, substitute);
  }
  if (const IoErrorCode code = AppendRecords(bytes); code != kIoOk) {
    FatalFileError(code, kSubstitutionFileName);
  }
  return static_cast<long long>(substitutes.size());
}

long long DeleteSubstitutes(const TubeKey& key) {
  CopyCounts counts;
  Replacement replacement(
      [&](TextFile& source, TextFile& work) { counts = CopyRecordsExcept(source, key, work); });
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
