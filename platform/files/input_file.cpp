#include "platform/files/input_file.h"

#include <fcntl.h>

#include <cerrno>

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
