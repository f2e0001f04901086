#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string_view>
#include <utility>

namespace fil {

// True when the last failed call was cut short by a signal.
bool Interrupted() noexcept;

// The one place that knows a system call can be cut short by a signal: the
// call is made again, after `on_interrupt` has had its say (a printer that
// blocks must still let Ctrl-C through, say). Returns the last result, with
// errno as that call left it.
template <typename Call, typename OnInterrupt>
auto RetryOnInterrupt(Call&& call, OnInterrupt&& on_interrupt) {
  for (;;) {
    auto result = call();
    if (result >= 0 || !Interrupted()) return result;
    on_interrupt();
  }
}
template <typename Call>
auto RetryOnInterrupt(Call&& call) {
  return RetryOnInterrupt(std::forward<Call>(call), [] {});
}

// True when a failed call only says "not now": interrupted, or a
// non-blocking descriptor that is not ready.
bool OnlyNotNow(int error) noexcept;

// An owned file descriptor, closed on every way out.
class Descriptor {
 public:
  Descriptor() noexcept = default;
  explicit Descriptor(int fd) noexcept : fd_(fd) {}
  ~Descriptor() { Reset(); }
  Descriptor(Descriptor&& other) noexcept : fd_(other.Release()) {}
  Descriptor& operator=(Descriptor&& other) noexcept {
    if (this != &other) {
      Reset();
      fd_ = other.Release();
    }
    return *this;
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;

  // open(2) with O_CLOEXEC, retried when interrupted; invalid on failure,
  // with errno set.
  static Descriptor Open(const char* path, int flags, mode_t mode = 0) noexcept;
  static Descriptor OpenAt(int folder, const char* path, int flags, mode_t mode = 0) noexcept;

  int get() const noexcept { return fd_; }
  bool valid() const noexcept { return fd_ >= 0; }
  explicit operator bool() const noexcept { return valid(); }
  int Release() noexcept { return std::exchange(fd_, -1); }
  // Closes now; 0, or the errno of a failed close (which can be the first
  // to report a write that did not reach the disk).
  int Close() noexcept;

 private:
  void Reset() noexcept;
  int fd_ = -1;
};

// Writes all of `bytes`; 0, or the errno of the failure. A write that takes
// nothing counts as ENOSPC. Waits on a non-blocking descriptor that is full.
// Async-signal-safe: it makes no call but write(2) and poll(2).
int WriteAll(int fd, std::string_view bytes) noexcept;
// The same, with `on_interrupt` run whenever a signal cuts a write short.
int WriteAll(int fd, std::string_view bytes, const std::function<void()>& on_interrupt);
// Writes all of `bytes` at `offset`; 0 or errno, as WriteAll.
int WriteAllAt(int fd, std::string_view bytes, std::uint64_t offset) noexcept;
// Reads until `size` bytes are in or the file ends; the count, or -1 with
// errno set.
ssize_t ReadFully(int fd, char* buffer, std::size_t size) noexcept;
ssize_t ReadFullyAt(int fd, char* buffer, std::size_t size, std::uint64_t offset) noexcept;
// One read(2), retried only when interrupted: the count, 0 at the end, or -1.
ssize_t ReadSome(int fd, char* buffer, std::size_t size) noexcept;
// fsync(2), retried when interrupted; 0 or errno.
int SyncFile(int fd) noexcept;

}  // namespace fil
