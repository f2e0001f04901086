#pragma once

#include <string>
#include <string_view>

namespace fil::testing {

// A fresh, empty folder under /tmp, removed with everything in it when the
// object goes. With `enter`, the process works inside it meanwhile, so that
// plain file names land there, and returns to its former folder afterwards.
class TempDir {
 public:
  explicit TempDir(bool enter = false);
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const noexcept { return path_; }
  // `name` inside the folder.
  std::string File(std::string_view name) const;

 private:
  std::string path_;
  std::string previous_;  // the working folder to return to; empty if not entered
};

// Whole files as bytes; a failure fails the current test.
void WriteFile(const std::string& path, std::string_view bytes);
std::string ReadFile(const std::string& path);

}  // namespace fil::testing
