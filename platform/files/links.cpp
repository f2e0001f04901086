#include "platform/files/links.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <string_view>

namespace fil {
namespace {

// As many links as the kernel follows in one path.
constexpr int kMostLinks = 40;

std::string_view BaseName(std::string_view path) noexcept {
  const auto slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// True when the link `link` (described by `st`) may be followed: it is not
// in a sticky world-writable folder, or it belongs to us or to the folder's
// owner.
bool MayFollow(const std::string& link, const struct stat& st) {
  struct stat folder {};
  if (::stat(FolderOf(link).c_str(), &folder) != 0) return false;
  const bool shared = (folder.st_mode & S_ISVTX) != 0 && (folder.st_mode & S_IWOTH) != 0;
  return !shared || st.st_uid == ::geteuid() || st.st_uid == folder.st_uid;
}

// True when `path` names the entry `entry` of the current folder.
bool IsEntryHere(const std::string& path, std::string_view entry) {
  if (BaseName(path) != entry) return false;
  struct stat folder {};
  struct stat here {};
  return ::stat(FolderOf(path).c_str(), &folder) == 0 && ::stat(".", &here) == 0 &&
         folder.st_dev == here.st_dev && folder.st_ino == here.st_ino;
}

}  // namespace

std::string FolderOf(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

IoErrorCode CheckLinks(const char* path, const char* entry) {
  std::string at = path;
  for (int hop = 0; hop <= kMostLinks; ++hop) {
    struct stat st {};
    if (::lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return kIoOk;
    if (!MayFollow(at, st)) return kAccessDenied;
    std::string target(PATH_MAX, '\0');
    const ssize_t length = ::readlink(at.c_str(), target.data(), target.size());
    if (length < 0) return IoErrorFromErrno(errno, IoOperation::kOpen);
    target.resize(static_cast<std::size_t>(length));
    at = target.starts_with('/') ? target : FolderOf(at) + "/" + target;
    if (entry != nullptr && IsEntryHere(at, entry)) return kAccessDenied;
  }
  return kPathNotFound;
}

}  // namespace fil
