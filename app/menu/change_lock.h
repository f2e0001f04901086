#pragma once

#include <chrono>

#include "platform/console/console.h"
#include "platform/files/folder_lock.h"

namespace fil {

// How long a command waits for another copy of the program to finish
// changing the cross-reference in the same folder.
inline constexpr std::chrono::milliseconds kLockPatience{2000};

// Takes the lock for a command that changes the files; when another copy
// holds it, or the system will not lock, says so in light red and returns
// false: no change is ever made without the lock.
inline bool LockForChange(Console& console, FolderLock& lock) {
  console.Flush();  // the cleared screen shows while the lock is awaited
  const FolderLock::Outcome outcome = lock.Acquire(kLockPatience);
  if (outcome == FolderLock::Outcome::kLocked) return true;
  console.SetForeground(kLightRed);
  if (outcome == FolderLock::Outcome::kBusy) {
    console.WriteLine("The cross reference is in use by another copy of Filamentarium.");
    console.WriteLine("Try again when it has finished.");
  } else {
    console.WriteLine("The cross reference cannot be locked against other copies here,");
    console.WriteLine("so it is not changed.");
  }
  return false;
}

}  // namespace fil
