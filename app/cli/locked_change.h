#pragma once

#include <signal.h>

#include <exception>
#include <functional>
#include <string_view>

#include "platform/base/io_error.h"
#include "platform/files/folder_lock.h"
#include "store/change_count.h"

namespace fil {

// While a subcommand changes the files, the signals that stop a program from
// a terminal or a supervisor are held off: the change is made whole, its
// result said, and a signal that came meanwhile takes effect afterwards. A
// failure on its way up to be told leaves them held: the program ends once
// it has told it, and a signal must not end it first without a word.
class StopSignalsHeldOff {
 public:
  StopSignalsHeldOff() noexcept;
  ~StopSignalsHeldOff();
  StopSignalsHeldOff(const StopSignalsHeldOff&) = delete;
  StopSignalsHeldOff& operator=(const StopSignalsHeldOff&) = delete;

 private:
  sigset_t previous_;
  int failures_ = std::uncaught_exceptions();
};

// Whether a stop signal has come while they are held off: long work may end
// early, and the signal takes effect as the holding ends.
bool StopSignalPending() noexcept;

// Runs `change` with the stop signals held off and the folder lock taken
// first, as the menu's A and D take it; the change hands the lock on to the
// files it replaces. When another copy holds the lock, or the folder will
// not lock, the refusal is told and nothing is changed: kFailureStatus.
// Otherwise `change`'s status. A failure that `change` throws comes before
// anything has landed (a later one is handed back to be told): it goes on
// up with `nothing_done` ("nothing has been deleted") after its reason.
int RunLocked(std::string_view nothing_done, const std::function<int(FolderLock& lock)>& change);

// The end of a change that has been made and whose count has been said:
// kSuccess, or, when the folder could not be synced after it (`unsynced`
// for "tube.dat", `notes_unsynced` for the notes file), the news that a
// power loss may still undo it, and kFailureStatus.
int ChangeMade(IoErrorCode unsynced, IoErrorCode notes_unsynced = kIoOk);

// After the count of the first file's change has been said: the failure of
// the second file, when it did not land, as "FILE: not updated: reason",
// with `meaning` after it, and kFailureStatus; else `status`.
int SecondFileTold(const SecondFileFailure& failure, int status, std::string_view meaning = {});

}  // namespace fil
