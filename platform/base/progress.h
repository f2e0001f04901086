#pragma once

#include <cstdint>
#include <string_view>

namespace fil {

// How far long work has come through its input, told to whoever shows it:
// a front end that draws a line on a terminal, or nobody. The work tells it
// between blocks of reading, never once a line, so a report may cost a look
// at the clock.
class Progress {
 public:
  // The work turns to `input` (a file as the user knows it), `size` bytes
  // long; 0 when it has no size known ahead, as a pipe has not.
  virtual void Begin(std::string_view input, std::uint64_t size) = 0;
  // So many bytes of the input have been read.
  virtual void Reached(std::uint64_t bytes) = 0;

 protected:
  ~Progress() = default;
};

// One pass of work that reads its input more than once, told as a share of
// the whole: the pass's bytes count after those of the passes before it.
// Tells nothing when there is nobody to tell.
class LaterPass final : public Progress {
 public:
  LaterPass(Progress* whole, std::uint64_t before) noexcept : whole_(whole), before_(before) {}
  void Begin(std::string_view, std::uint64_t) override {}
  void Reached(std::uint64_t bytes) override {
    if (whole_ != nullptr) whole_->Reached(before_ + bytes);
  }

 private:
  Progress* whole_;
  std::uint64_t before_;
};

}  // namespace fil
