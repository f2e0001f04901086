#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/base/descriptor.h"

namespace fil {

// The folder for scratch files that cannot stand beside the cross-reference:
// $TMPDIR, or /tmp.
std::string ScratchFolderBase();

// A file in `folder` that only this process can reach: unnamed from the start
// where the file system allows, else named for a moment and unlinked at once,
// so that nothing is left behind whatever ends the program. Not valid, with
// errno set, when neither can be made.
Descriptor UnnamedFileIn(const std::string& folder);

// A private folder (mode 0700, a new name) in ScratchFolderBase() for a
// library that writes named files of its own, removed with everything in it
// when this object ends. path() is empty, with errno set, when it could not
// be made.
class ScratchFolder {
 public:
  explicit ScratchFolder(std::string_view prefix);
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::string& path() const noexcept { return path_; }

 private:
  std::string path_;
};

// Bytes spooled aside while long work goes on, so that they need not stay in
// memory: an unnamed file that exists only while this object does, which a
// kill therefore never leaves behind. Small amounts never leave the buffer.
// Made beside the cross-reference, whose disk must hold them anyway, or in
// $TMPDIR where that folder's file system cannot make unnamed files.
class ScratchFile {
 public:
  // Failures throw an IoError naming `shown`, the file the bytes are for.
  explicit ScratchFile(std::string shown);
  ~ScratchFile();
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;

  void Append(std::string_view bytes);
  std::uint64_t size() const noexcept { return on_disk_ + buffered_; }
  // Reads `size` bytes at `offset`, which must lie within size().
  void ReadAt(std::uint64_t offset, std::size_t size, char* into) const;

 private:
  void Spill();

  std::string shown_;
  Descriptor file_;
  std::unique_ptr<char[]> buffer_;
  std::size_t buffered_ = 0;
  std::uint64_t on_disk_ = 0;
};

}  // namespace fil
