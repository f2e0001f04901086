#include "platform/files/durable_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <string>

namespace fil {
namespace {

constexpr char kCtrlZ = 26;
constexpr char kCr = 13;
constexpr char kLf = 10;

// Closes a descriptor on every way out of a function.
class Descriptor {
 public:
  explicit Descriptor(int fd) noexcept : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const noexcept { return fd_; }
  // Closes now, reporting failure (a close can be the first to see an I/O error).
  int Close() noexcept {
    const int result = ::close(fd_);
    fd_ = -1;
    return result;
  }

 private:
  int fd_;
};

std::int64_t ModifiedNs(const struct stat& st) noexcept {
  return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
}

bool SameFile(const DataEnd& hint, const struct stat& st) noexcept {
  return hint.known && hint.device == st.st_dev && hint.inode == st.st_ino &&
         hint.size == static_cast<std::uint64_t>(st.st_size) && hint.modified_ns == ModifiedNs(st);
}

// The offset of the first Ctrl-Z, or the file's size. Reads the whole file;
// only used when no fresh DataEnd is at hand.
IoErrorCode FindDataEnd(int fd, std::uint64_t size, std::uint64_t& data_end) {
  std::array<char, 1 << 16> block;
  std::uint64_t offset = 0;
  while (offset < size) {
    const ssize_t got = ::pread(fd, block.data(), block.size(), static_cast<off_t>(offset));
    if (got < 0) {
      if (errno == EINTR) continue;
      return IoErrorFromErrno(errno, IoOperation::kRead);
    }
    if (got == 0) break;
    if (const void* z = std::memchr(block.data(), kCtrlZ, static_cast<std::size_t>(got))) {
      data_end = offset + static_cast<std::uint64_t>(static_cast<const char*>(z) - block.data());
      return kIoOk;
    }
    offset += static_cast<std::uint64_t>(got);
  }
  data_end = offset;
  return kIoOk;
}

// True when the data's last line lacks its line end (CR, or CR LF).
IoErrorCode LastLineOpen(int fd, std::uint64_t data_end, bool& open) {
  open = false;
  if (data_end == 0) return kIoOk;
  std::array<char, 2> tail{};
  const std::uint64_t start = data_end >= 2 ? data_end - 2 : 0;
  const std::size_t want = static_cast<std::size_t>(data_end - start);
  ssize_t got;
  do {
    got = ::pread(fd, tail.data(), want, static_cast<off_t>(start));
  } while (got < 0 && errno == EINTR);
  if (got < 0) return IoErrorFromErrno(errno, IoOperation::kRead);
  if (static_cast<std::size_t>(got) != want) return kReadFault;
  const char last = tail[want - 1];
  const bool ended = last == kCr || (last == kLf && want == 2 && tail[0] == kCr);
  open = !ended;
  return kIoOk;
}

IoErrorCode WriteAllAt(int fd, std::string_view bytes, std::uint64_t offset) {
  while (!bytes.empty()) {
    const ssize_t put = ::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset));
    if (put < 0) {
      if (errno == EINTR) continue;
      return IoErrorFromErrno(errno, IoOperation::kWrite);
    }
    if (put == 0) return kDiskFull;
    bytes.remove_prefix(static_cast<std::size_t>(put));
    offset += static_cast<std::uint64_t>(put);
  }
  return kIoOk;
}

// A remembered data end short of the file's end is trusted only while the
// Ctrl-Z that ended the data still stands there: one byte, not a re-read.
bool EndMarkStillAt(int fd, std::uint64_t offset, std::uint64_t size) noexcept {
  if (offset >= size) return offset == size;
  char byte = 0;
  ssize_t got;
  do {
    got = ::pread(fd, &byte, 1, static_cast<off_t>(offset));
  } while (got < 0 && errno == EINTR);
  return got == 1 && byte == kCtrlZ;
}

int SyncRetrying(int fd) noexcept {
  int result;
  do {
    result = ::fsync(fd);
  } while (result < 0 && errno == EINTR);
  return result;
}

}  // namespace

DataEnd DataEndOf(int fd, std::uint64_t data_end) noexcept {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return {};
  return DataEnd{data_end,
                 static_cast<std::uint64_t>(st.st_dev),
                 static_cast<std::uint64_t>(st.st_ino),
                 static_cast<std::uint64_t>(st.st_size),
                 ModifiedNs(st),
                 true};
}

IoErrorCode AppendAfterData(const char* name, std::string_view bytes, const DataEnd& hint) {
  Descriptor file(::open(name, O_RDWR | O_CLOEXEC));
  if (file.get() < 0) return IoErrorFromErrno(errno, IoOperation::kOpen);
  struct stat st {};
  if (::fstat(file.get(), &st) != 0) return IoErrorFromErrno(errno, IoOperation::kOpen);
  if (S_ISDIR(st.st_mode)) return kAccessDenied;
  const auto size = static_cast<std::uint64_t>(st.st_size);

  std::uint64_t data_end = size;
  if (SameFile(hint, st) && EndMarkStillAt(file.get(), hint.offset, size)) {
    data_end = hint.offset;
  } else if (IoErrorCode code = FindDataEnd(file.get(), size, data_end); code != kIoOk) {
    return code;
  }
  bool line_open = false;
  if (IoErrorCode code = LastLineOpen(file.get(), data_end, line_open); code != kIoOk) {
    return code;
  }

  std::string tail;
  if (line_open) tail = "\r\n";
  tail.append(bytes);

  // Nothing behind the data end can ever be read, so cutting it loses nothing.
  if (data_end < size && ::ftruncate(file.get(), static_cast<off_t>(data_end)) != 0) {
    return IoErrorFromErrno(errno, IoOperation::kWrite);
  }
  IoErrorCode code = WriteAllAt(file.get(), tail, data_end);
  if (code == kIoOk && SyncRetrying(file.get()) != 0) {
    code = IoErrorFromErrno(errno, IoOperation::kSync);
  }
  if (code != kIoOk) {
    // Leave no half record behind: the file goes back to its old data.
    if (::ftruncate(file.get(), static_cast<off_t>(data_end)) == 0) SyncRetrying(file.get());
    return code;
  }
  if (file.Close() != 0) return IoErrorFromErrno(errno, IoOperation::kClose);
  return kIoOk;
}

IoErrorCode ReplaceFile(const char* source, const char* target) {
  {
    Descriptor file(::open(source, O_RDONLY | O_CLOEXEC));
    if (file.get() < 0) return IoErrorFromErrno(errno, IoOperation::kOpen);
    struct stat target_st {};
    if (::stat(target, &target_st) == 0) {
      if (::fchmod(file.get(), target_st.st_mode & 07777) != 0) {
        return IoErrorFromErrno(errno, IoOperation::kWrite);
      }
    } else if (errno != ENOENT) {
      // Without the old bits the new file could be open to more users than
      // the old one was; better to leave the old file in place.
      return IoErrorFromErrno(errno, IoOperation::kOpen);
    }
    if (SyncRetrying(file.get()) != 0) return IoErrorFromErrno(errno, IoOperation::kSync);
  }
  if (::rename(source, target) != 0) return IoErrorFromErrno(errno, IoOperation::kRename);
  Descriptor directory(::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (directory.get() < 0) return IoErrorFromErrno(errno, IoOperation::kOpen);
  if (SyncRetrying(directory.get()) != 0) return IoErrorFromErrno(errno, IoOperation::kSync);
  return kIoOk;
}

}  // namespace fil
