#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/base/descriptor.h"
#include "platform/base/io_error.h"

namespace fil {

// An input read from its start to its end, block by block: a file, or the
// standard input.
class InputFile {
 public:
  // The standard input.
  InputFile() noexcept = default;
  // The file at `path`, opened at once; error() says why it could not be.
  explicit InputFile(const char* path) noexcept;

  // kIoOk, or the code of the open or the last read that failed.
  IoErrorCode error() const noexcept { return error_; }
  // One read of at most `room` bytes: the count, 0 at the end, or -1 when
  // it failed (error() then says why).
  ssize_t Read(char* into, std::size_t room) noexcept;
  // The LFs of a file not read yet, counted ahead, without moving its read
  // position; 0 for an input that cannot be read twice (a pipe, a
  // terminal) or when a read fails: a hint, never a promise.
  std::uint64_t LineFeedsAhead() noexcept;
  // The bytes of a file not read yet; 0 for an input with no size known
  // ahead (a pipe, a terminal), or when it cannot be told.
  std::uint64_t BytesAhead() const noexcept;

 private:
  Descriptor opened_;
  int fd_ = 0;  // the standard input unless a file was opened
  IoErrorCode error_ = kIoOk;
};

// The whole file at `path`, in `text` (cleared first). kIoOk, or the code of
// the open or read that failed.
IoErrorCode ReadWholeFile(const char* path, std::string& text);

}  // namespace fil
