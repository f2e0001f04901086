#pragma once

#include <chrono>

namespace fil {

// An advisory lock on the working folder, held while a command changes the
// cross-reference. Two copies of the program in one folder share "temp.tub"
// and would otherwise overwrite each other's work file or replace the
// cross-reference with a copy that misses the other's records. The folder is
// locked rather than a file because the cross-reference itself is replaced
// by rename, which would leave a lock on it behind on the old file.
class FolderLock {
 public:
  FolderLock() = default;
  ~FolderLock();
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

  // Tries for at most `patience` to take the lock. False only when another
  // process holds it; where the system offers no locks, true.
  bool Acquire(std::chrono::milliseconds patience);

 private:
  int fd_ = -1;
};

}  // namespace fil
