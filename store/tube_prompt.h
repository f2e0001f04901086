#pragma once

#include <chrono>
#include <string>

#include "platform/console.h"
#include "platform/folder_lock.h"
#include "store/substitution_file.h"

namespace fil {

// "Tube Number :" at the cursor, then the typed number in key form.
inline TubeKey PromptTubeNumber(Console& console) {
  console.WriteText("Tube Number :");
  return PadTubeNumber(console.ReadLine(kTypedLimit));
}

// A yes is exactly "Y" or "y"; every other answer is no.
inline bool IsYes(const std::string& answer) noexcept { return answer == "Y" || answer == "y"; }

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

// Shown where the cross-reference cannot be opened.
inline std::string CannotFind(const char* file_name) {
  return std::string("Cannot find ") + file_name;
}

}  // namespace fil
