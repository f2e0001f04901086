#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/base/progress.h"

namespace fil {

// Where and when long work shows its progress line: the terminal's
// descriptor (the standard error) and how long the work runs unseen first.
struct ProgressTerms {
  int fd;
  std::chrono::milliseconds delay;
};

// What the progress line says, as plain text: what is being done, then how
// far it has come (the share of an input of known size, or the rows read of
// one without, such as a pipe), then the rate:
//   Checking tube.dat: 45% (81.0 of 180.0 MiB), 52.3 MiB/s
//   Importing (standard input): 120000 rows, 45000 rows/s
// `input` is UTF-8. The text is cut to `width` characters, so that it never
// wraps and can be drawn again in place.
struct ProgressState {
  std::string_view doing;
  std::string_view input;
  std::uint64_t size = 0;  // 0: not known
  std::uint64_t bytes = 0;
  std::uint64_t rows = 0;
  double seconds = 0;  // since the input was begun; 0: too soon for a rate
};
std::string ProgressText(const ProgressState& state, std::size_t width);

// The progress line of a subcommand's long work (import, check, export) on
// a terminal, redrawn in place, as git shows "Receiving objects: 45%". It
// appears only once the work has run for the delay, is drawn again at most
// four times a second, and is cleared when the work ends. On anything but a
// terminal, or when `shown` is false (--quiet), it writes nothing at all.
// It writes plain text and blanks, no control sequences, so that any
// terminal shows it the same.
class ProgressLine final : public Progress {
 public:
  ProgressLine(const ProgressTerms& terms, std::string doing, bool shown = true);
  ~ProgressLine();
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  // What is being done from now on: "Fixing" after "Checking".
  void Doing(std::string doing);
  void Begin(std::string_view input, std::uint64_t size) override;
  void Reached(std::uint64_t bytes) override;
  // Rows read so far, for an input of no known size; cheap enough to be
  // told of every row.
  void Rows(std::uint64_t rows);
  // Takes the line off the terminal before anything else is written there;
  // it comes back at the next report that is due. Another thread may call
  // it while the work reports its progress.
  void Clear();
  // Clears the line and runs write(), which writes to the terminal, before
  // the line may be drawn again: the work may report its progress from
  // another thread meanwhile.
  template <typename Write>
  void ClearFor(Write&& write) {
    if (fd_ < 0) {
      write();
      return;
    }
    const std::lock_guard<std::mutex> lock(drawing_);
    ClearLocked();
    write();
  }

 private:
  using Clock = std::chrono::steady_clock;
  void DrawIfDue();
  void ClearLocked();
  void Write(std::string_view text) const;

  int fd_ = -1;  // -1: nothing is shown
  std::chrono::milliseconds delay_;
  std::string doing_;
  std::string input_;
  std::uint64_t size_ = 0;
  std::uint64_t bytes_ = 0;
  std::uint64_t rows_ = 0;
  Clock::time_point started_;        // the work
  Clock::time_point input_started_;  // the input at hand, for the rate
  // The line on the terminal: check reads its file on another thread than
  // the one that reports its findings, and a finding clears the line.
  std::mutex drawing_;
  Clock::time_point drawn_at_{};
  std::size_t drawn_width_ = 0;  // characters on the terminal now
};

}  // namespace fil
