#pragma once

#include <chrono>

#include "platform/console/console.h"
#include "platform/files/folder_lock.h"

namespace fil {

// How long a command waits for another copy of the program to finish
// changing the cross-reference in the same folder.
inline constexpr std::chrono::milliseconds kLockPatience{2000};

// Takes the folder lock for a command that changes the files; when another
// copy holds it, says so in light red and returns false.
inline bool LockForChange(Console& console, FolderLock& lock) {
  console.Flush();  // the cleared screen shows while the lock is awaited
  if (lock.Acquire(kLockPatience)) return true;
  console.SetForeground(kLightRed);
  console.WriteLine("The cross reference is in use by another copy of Filamentarium.");
  console.WriteLine("Try again when it has finished.");
  return false;
}

}  // namespace fil
