#include "platform/files/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <new>

#include "platform/base/text_bytes.h"

namespace fil {

InputFile::InputFile(const char* path) noexcept : opened_(Descriptor::Open(path, O_RDONLY)) {
  if (!opened_) error_ = IoErrorFromErrno(errno, IoOperation::kOpen);
  fd_ = opened_.get();
}

ssize_t InputFile::Read(char* into, std::size_t room) noexcept {
  const ssize_t got = ReadSome(fd_, into, room);
  if (got < 0) error_ = IoErrorFromErrno(errno, IoOperation::kRead);
  return got;
}

std::uint64_t InputFile::LineFeedsAhead() noexcept {
  struct stat status {};
  if (error_ != kIoOk || ::fstat(fd_, &status) != 0 || !S_ISREG(status.st_mode)) return 0;
  const off_t start = ::lseek(fd_, 0, SEEK_CUR);
  if (start < 0) return 0;
  try {
    return CountByte(kLineFeed, [&](std::uint64_t offset, std::size_t size, char* into) {
      const ssize_t got = ReadFullyAt(fd_, into, size, static_cast<std::uint64_t>(start) + offset);
      return got < 0 ? std::size_t{0} : static_cast<std::size_t>(got);
    });
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

std::uint64_t InputFile::BytesAhead() const noexcept {
  struct stat status {};
  if (error_ != kIoOk || ::fstat(fd_, &status) != 0 || !S_ISREG(status.st_mode)) return 0;
  const off_t at = ::lseek(fd_, 0, SEEK_CUR);
  return at < 0 || at > status.st_size ? 0 : static_cast<std::uint64_t>(status.st_size - at);
}

IoErrorCode ReadWholeFile(const char* path, std::string& text) {
  text.clear();
  InputFile file(path);
  char block[64 * 1024];
  for (ssize_t got; file.error() == kIoOk && (got = file.Read(block, sizeof block)) > 0;) {
    text.append(block, static_cast<std::size_t>(got));
  }
  return file.error();
}

}  // namespace fil
