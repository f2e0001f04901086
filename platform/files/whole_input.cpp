#include "platform/files/whole_input.h"

#include <fcntl.h>

#include <cerrno>

#include "platform/base/descriptor.h"

namespace fil {

IoErrorCode ReadToEnd(int fd, std::string& text) {
  char block[64 * 1024];
  for (;;) {
    const ssize_t got = ReadSome(fd, block, sizeof block);
    if (got < 0) return IoErrorFromErrno(errno, IoOperation::kRead);
    if (got == 0) return kIoOk;
    text.append(block, static_cast<std::size_t>(got));
  }
}

IoErrorCode ReadWholeFile(const char* path, std::string& text) {
  text.clear();
  const Descriptor file = Descriptor::Open(path, O_RDONLY);
  if (!file) return IoErrorFromErrno(errno, IoOperation::kOpen);
  return ReadToEnd(file.get(), text);
}

}  // namespace fil
