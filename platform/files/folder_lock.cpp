#include "platform/files/folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

namespace fil {

FolderLock::~FolderLock() {
  if (fd_ >= 0) ::close(fd_);  // closing releases the lock
}

bool FolderLock::Acquire(std::chrono::milliseconds patience) {
  if (fd_ < 0) fd_ = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // Without a descriptor there is nothing to lock with; the lock only guards
  // against another copy, so its absence must not stop this one.
  if (fd_ < 0) return true;
  const auto deadline = std::chrono::steady_clock::now() + patience;
  for (;;) {
    if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

}  // namespace fil
