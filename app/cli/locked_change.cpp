#include "app/cli/locked_change.h"

#include "app/cli/output.h"
#include "platform/files/folder_lock.h"
#include "store/change_lock.h"
#include "store/substitution_file.h"

namespace fil {

StopSignalsHeldOff::StopSignalsHeldOff() noexcept {
  sigset_t stops;
  sigemptyset(&stops);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&stops, signal);
  sigprocmask(SIG_BLOCK, &stops, &previous_);
}

StopSignalsHeldOff::~StopSignalsHeldOff() { sigprocmask(SIG_SETMASK, &previous_, nullptr); }

int RunLocked(const std::function<int()>& change) {
  const StopSignalsHeldOff held_off;
  FolderLock lock(kSubstitutionFileName);
  const FolderLock::Outcome outcome = lock.Acquire(kLockPatience);
  if (outcome != FolderLock::Outcome::kLocked) {
    return Fail(kSubstitutionFileName,
                outcome == FolderLock::Outcome::kBusy
                    ? "in use by another copy of Filamentarium; try again when it has finished"
                    : "cannot be locked against other copies here, so it is not changed");
  }
  return change();
}

}  // namespace fil
