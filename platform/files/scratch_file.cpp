#include "platform/files/scratch_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "platform/base/io_error.h"

namespace fil {
namespace {

constexpr std::size_t kBuffer = 64 * 1024;

Descriptor MakeUnnamed(const std::string& shown) {
  Descriptor file = Descriptor::Open(".", O_TMPFILE | O_RDWR | O_EXCL, 0600);
  if (file) return file;
  file = UnnamedFileIn(ScratchFolderBase());
  if (!file) throw IoError(IoErrorFromErrno(errno, IoOperation::kOpen), shown);
  return file;
}

}  // namespace

std::string ScratchFolderBase() {
  const char* folder = std::getenv("TMPDIR");
  return folder != nullptr && *folder != '\0' ? folder : "/tmp";
}

Descriptor UnnamedFileIn(const std::string& folder) {
  Descriptor file = Descriptor::Open(folder.c_str(), O_TMPFILE | O_RDWR | O_EXCL, 0600);
  if (file) return file;
  // Not every file system makes unnamed files: a named one, gone at once.
  std::string name = folder + "/filamentarium-scratch-XXXXXX";
  file = Descriptor(::mkostemp(name.data(), O_CLOEXEC));
  if (file) (void)::unlink(name.c_str());
  return file;
}

ScratchFolder::ScratchFolder(std::string_view prefix) {
  std::string name = ScratchFolderBase() + "/" + std::string(prefix) + "-XXXXXX";
  if (::mkdtemp(name.data()) != nullptr) path_ = std::move(name);
}

ScratchFolder::~ScratchFolder() {
  if (path_.empty()) return;
  const int saved = errno;
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
  errno = saved;
}

ScratchFile::ScratchFile(std::string shown)
    : shown_(std::move(shown)), buffer_(std::make_unique_for_overwrite<char[]>(kBuffer)) {}

ScratchFile::~ScratchFile() = default;

void ScratchFile::Append(std::string_view bytes) {
  while (!bytes.empty()) {
    if (buffered_ == kBuffer) Spill();
    const std::size_t n = std::min(bytes.size(), kBuffer - buffered_);
    std::memcpy(buffer_.get() + buffered_, bytes.data(), n);
    buffered_ += n;
    bytes.remove_prefix(n);
  }
}

void ScratchFile::Spill() {
  if (!file_) file_ = MakeUnnamed(shown_);
  if (const int error =
          WriteAllAt(file_.get(), std::string_view(buffer_.get(), buffered_), on_disk_);
      error != 0) {
    throw IoError(IoErrorFromErrno(error, IoOperation::kWrite), shown_);
  }
  on_disk_ += buffered_;
  buffered_ = 0;
}

void ScratchFile::ReadAt(std::uint64_t offset, std::size_t size, char* into) const {
  if (offset < on_disk_) {
    const auto from_disk =
        static_cast<std::size_t>(std::min<std::uint64_t>(size, on_disk_ - offset));
    const ssize_t got = ReadFullyAt(file_.get(), into, from_disk, offset);
    if (got < 0) throw IoError(IoErrorFromErrno(errno, IoOperation::kRead), shown_);
    if (static_cast<std::size_t>(got) != from_disk) throw IoError(kReadFault, shown_);
    into += from_disk;
    offset += from_disk;
    size -= from_disk;
  }
  if (size > 0) std::memcpy(into, buffer_.get() + (offset - on_disk_), size);
}

}  // namespace fil
