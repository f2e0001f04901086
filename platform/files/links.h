#pragma once

#include <string>

#include "platform/base/io_error.h"

namespace fil {

// The folder that holds `path`, as a path of its own ("." for a plain name).
std::string FolderOf(const std::string& path);

// Follows the symbolic links from `path` as far as they go, and refuses
// (kAccessDenied) where following them would be unsafe:
// - a link in a world-writable sticky folder (such as /tmp) that belongs
//   neither to this process's user nor to the folder's owner: another user
//   planted it there to make us write to a file of their choosing. This is
//   the rule the kernel applies itself when fs.protected_symlinks is set;
//   resolving a path by hand would otherwise get past it.
// - a link that leads through the plain name `entry` in the current folder,
//   when one is given: the work file, which is removed and made afresh,
//   would take the only copy of the data with it.
// kIoOk when `path` is no link at all; kPathNotFound for a loop.
IoErrorCode CheckLinks(const char* path, const char* entry = nullptr);

}  // namespace fil
