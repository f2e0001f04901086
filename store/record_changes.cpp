#include "store/record_changes.h"

#include "store/substitution_file.h"

namespace fil {
namespace {

// How often a replacement is built again while somebody keeps changing the
// cross-reference; past that the old file stays and the change is refused.
constexpr int kRebuildAttempts = 4;

}  // namespace

IoErrorCode AppendRecords(std::string_view record_bytes, IoErrorCode& unsynced, const DataEnd& hint,
                          Attention* attention) {
  return AppendAfterData(kSubstitutionFileName, record_bytes, hint, kWorkFileName, attention,
                         unsynced);
}

std::string MayNotSurvivePowerLoss(IoErrorCode unsynced) {
  return std::string("but it may not survive a power loss: the folder could not be synced (") +
         IoErrorReason(unsynced) + ")";
}

IoErrorCode Replacement::Prepare() {
  TextFile source(files_.target, attention_);
  if (const IoErrorCode code = source.TryOpenForReading(); code != kIoOk) return code;
  // Every refusal comes before the work file is made: nothing in the folder
  // is removed or created for a change that cannot be made.
  ThrowIfFailed(CheckChangeable(files_.target, files_.work), files_.target);
  TextFile work(files_.work);
  work.CreateForWriting(files_.target);
  build_(source, work);
  source_ = source.Identity();
  work_ = work.Identity();
  if (source.IsOpen()) source.CloseFile();
  work.CloseFile();
  return kIoOk;
}

IoErrorCode Replacement::Commit() {
  for (int attempt = 0;; ++attempt) {
    const IoErrorCode code = ReplaceFile(files_.work, work_, files_.target, source_, unsynced_);
    if (code != kTargetChanged) return code;
    if (attempt == kRebuildAttempts) return kAccessDenied;
    rebuilt_ = true;
    if (const IoErrorCode open = Prepare(); open != kIoOk) return open;
  }
}

void Replacement::Abandon() { TextFile(files_.work).DeleteFile(); }

}  // namespace fil
