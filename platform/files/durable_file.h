#pragma once

#include <cstdint>
#include <string_view>

#include "platform/fatal/io_error.h"

namespace fil {

// Where a file's readable data ends: at its first Ctrl-Z, or at its physical
// end. Kept with the file's identity so that a later append can trust it
// without reading the file again, as long as nothing has changed the file.
struct DataEnd {
  std::uint64_t offset = 0;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
  std::int64_t modified_ns = 0;
  bool known = false;
};

// Records `data_end` for the file open on `fd` (the offset where reading
// found the end of its data).
DataEnd DataEndOf(int fd, std::uint64_t data_end) noexcept;

// Appends `bytes` after the readable data of the existing file `name`: a
// Ctrl-Z and anything behind it are cut away (they could never be read, and
// records written behind them would be lost to every later look-up), and a
// last line without a line end is ended first so nothing is glued onto it.
// All or nothing: on failure the file is cut back to its data and the code
// returned. On success the data is on disk (fsync) before this returns.
IoErrorCode AppendAfterData(const char* name, std::string_view bytes, const DataEnd& hint);

// Replaces `target` by `source` in one step: `source` is made durable, given
// the permission bits of `target`, renamed over it, and the directory entry
// made durable. At every instant `target` is either the old file or the new
// one, whole.
IoErrorCode ReplaceFile(const char* source, const char* target);

}  // namespace fil
