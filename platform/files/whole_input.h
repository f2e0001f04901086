#pragma once

#include <string>

#include "platform/base/io_error.h"

namespace fil {

// Everything the descriptor `fd` gives until its end, appended to `text`.
// kIoOk, or the code of the read that failed.
IoErrorCode ReadToEnd(int fd, std::string& text);

// The whole file at `path`, in `text` (cleared first). kIoOk, or the code of
// the open or read that failed.
IoErrorCode ReadWholeFile(const char* path, std::string& text);

}  // namespace fil
