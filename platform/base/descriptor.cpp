#include "platform/base/descriptor.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace fil {
namespace {

template <typename Write>
int WriteAllWith(std::string_view bytes, Write&& write_some) {
  while (!bytes.empty()) {
    const ssize_t put = write_some(bytes);
    if (put > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(put));
    } else if (put == 0) {
      return ENOSPC;
    } else {
      return errno;
    }
  }
  return 0;
}

// A full non-blocking descriptor is waited on rather than reported.
bool WaitWritable(int fd, int error) noexcept {
  if (error != EAGAIN && error != EWOULDBLOCK) return false;
  pollfd writable{fd, POLLOUT, 0};
  (void)RetryOnInterrupt([&] { return ::poll(&writable, 1, -1); });
  return true;
}

// One write(2) that takes something, waiting while the descriptor is full.
template <typename OnInterrupt>
ssize_t WriteWaiting(int fd, std::string_view bytes, OnInterrupt&& on_interrupt) {
  for (;;) {
    const ssize_t put =
        RetryOnInterrupt([&] { return ::write(fd, bytes.data(), bytes.size()); }, on_interrupt);
    if (put >= 0 || !WaitWritable(fd, errno)) return put;
  }
}

}  // namespace

bool Interrupted() noexcept { return errno == EINTR; }

bool OnlyNotNow(int error) noexcept {
  return error == EINTR || error == EAGAIN || error == EWOULDBLOCK;
}

Descriptor Descriptor::Open(const char* path, int flags, mode_t mode) noexcept {
  return Descriptor(RetryOnInterrupt([&] { return ::open(path, flags | O_CLOEXEC, mode); }));
}

Descriptor Descriptor::OpenAt(int folder, const char* path, int flags, mode_t mode) noexcept {
  return Descriptor(
      RetryOnInterrupt([&] { return ::openat(folder, path, flags | O_CLOEXEC, mode); }));
}

int Descriptor::Close() noexcept {
  // Not retried: after EINTR Linux has already let the descriptor go, and a
  // second close could close one that another part of the program opened.
  const int fd = Release();
  if (fd < 0) return 0;
  if (::close(fd) != 0 && errno != EINTR) return errno;
  return 0;
}

void Descriptor::Reset() noexcept {
  if (fd_ >= 0) ::close(Release());
}

int WriteAll(int fd, std::string_view bytes) noexcept {
  return WriteAllWith(bytes, [&](std::string_view rest) { return WriteWaiting(fd, rest, [] {}); });
}

int WriteAll(int fd, std::string_view bytes, const std::function<void()>& on_interrupt) {
  return WriteAllWith(bytes, [&](std::string_view rest) {
    return WriteWaiting(fd, rest, [&] {
      if (on_interrupt) on_interrupt();
    });
  });
}

int WriteAllAt(int fd, std::string_view bytes, std::uint64_t offset) noexcept {
  return WriteAllWith(bytes, [&](std::string_view rest) {
    const ssize_t put = RetryOnInterrupt(
        [&] { return ::pwrite(fd, rest.data(), rest.size(), static_cast<off_t>(offset)); });
    if (put > 0) offset += static_cast<std::uint64_t>(put);
    return put;
  });
}

ssize_t ReadFully(int fd, char* buffer, std::size_t size) noexcept {
  std::size_t got = 0;
  while (got < size) {
    const ssize_t n = ReadSome(fd, buffer + got, size - got);
    if (n < 0) return -1;
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return static_cast<ssize_t>(got);
}

ssize_t ReadFullyAt(int fd, char* buffer, std::size_t size, std::uint64_t offset) noexcept {
  std::size_t got = 0;
  while (got < size) {
    const ssize_t n = RetryOnInterrupt(
        [&] { return ::pread(fd, buffer + got, size - got, static_cast<off_t>(offset + got)); });
    if (n < 0) return -1;
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return static_cast<ssize_t>(got);
}

ssize_t ReadSome(int fd, char* buffer, std::size_t size) noexcept {
  return RetryOnInterrupt([&] { return ::read(fd, buffer, size); });
}

int SyncFile(int fd) noexcept {
  return RetryOnInterrupt([&] { return ::fsync(fd); }) == 0 ? 0 : errno;
}

}  // namespace fil
