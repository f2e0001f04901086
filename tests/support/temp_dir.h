#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace fil::testing {

// A fresh, empty folder in `parent`, removed with everything in it when the
// object goes, unless Keep() was called. With `enter`, the process works
// inside it meanwhile, so that plain file names land there, and returns to
// its former folder afterwards. A failure throws std::runtime_error.
class TempDir {
 public:
  explicit TempDir(bool enter = false, const std::filesystem::path& parent = "/tmp");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& Path() const noexcept { return path_; }
  std::filesystem::path PathOf(std::string_view name) const { return path_ / name; }

  // Whole files inside the folder as exact bytes, no line-end translation.
  void Write(std::string_view name, std::string_view bytes) const;
  std::string Read(std::string_view name) const;
  bool Exists(std::string_view name) const;

  // Leaves the folder in place for inspection, and says where it is.
  void Keep() noexcept { keep_ = true; }

 private:
  std::filesystem::path path_;
  std::filesystem::path previous_;  // the working folder to return to; empty if not entered
  bool keep_ = false;
};

// Whole files as exact bytes.
void WriteFile(const std::filesystem::path& path, std::string_view bytes);
std::string ReadFile(const std::filesystem::path& path);

}  // namespace fil::testing
