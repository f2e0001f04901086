#include "store/check.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/base/descriptor.h"
#include "platform/files/durable_file.h"
#include "platform/files/shown_lines.h"
#include "store/duplicate_index.h"
#include "store/index_batch.h"
#include "store/letter_case.h"
#include "store/notes.h"
#include "store/operations.h"
#include "store/record_changes.h"
#include "store/substitution_file.h"

namespace fil {
namespace {

// The bytes from the end of the data (its Ctrl-Z) to the end of the file,
// read from the file that `read` read.
std::string BytesAfterData(const TextFile& read, std::uint64_t data_end) {
  const std::uint64_t size = read.Identity().size;
  std::string tail(size > data_end ? size - data_end : 0, '\0');
  if (tail.empty()) return tail;
  const Descriptor file = Descriptor::Open(read.name().c_str(), O_RDONLY);
  if (!file) throw IoError(IoErrorFromErrno(errno, IoOperation::kOpen), read.name());
  const ssize_t got = ReadFullyAt(file.get(), tail.data(), tail.size(), data_end);
  if (got < 0) throw IoError(IoErrorFromErrno(errno, IoOperation::kRead), read.name());
  tail.resize(static_cast<std::size_t>(got));
  return tail;
}

std::string ControlCharacterAt(std::string_view line) {
  for (std::size_t i = 0; i < line.size(); ++i) {
    const auto byte = static_cast<unsigned char>(line[i]);
    if (byte >= 32) continue;
    char text[64];
    std::snprintf(text, sizeof text, "control character %u (Ctrl-%c) in column %zu", byte,
                  static_cast<char>('@' + byte), i + 1);
    return text;
  }
  return {};
}

// Whether a line repeats an earlier one, by its text, read again from the
// file where a fingerprint matches: the index keeps no text, so a file of
// any size is checked in some 10 to 13 bytes a line.
class Repeats {
 public:
  explicit Repeats(TextFile& file) : file_(file), stored_(file, "\r\n\x1A") {
    index_.Reserve(CountCarriageReturns(file));
  }

  // Walks the shown lines of the file: on_line(number, line, ends_in_lf_alone,
  // repeated) for each, in order, `repeated` when it repeats an earlier line.
  template <typename OnLine>
  void Walk(ShownLines& shown, OnLine&& on_line) {
    struct Line {
      std::uint64_t number;
      bool lf_alone;
    };
    IndexBatch<Line> batch(index_);
    const auto run = [&] {
      batch.Run(stored_, [&](std::string_view record, std::uint64_t, const Line& line,
                             std::optional<std::uint64_t> earlier) {
        earlier_ = earlier;
        on_line(line.number, record, line.lf_alone, earlier_.has_value());
      });
    };
    shown.Walk(file_, [&](std::uint64_t number, std::string_view line, bool lf_alone) {
      if ((number - 1) % kCheckpointLines == 0) checkpoints_.push_back(shown.line_start());
      if (batch.Add(line, shown.line_start(), {number, lf_alone})) run();
    });
    run();
  }
  // The number of the line the last repeated line repeats.
  std::uint64_t Earlier() {
    // From the nearest line whose offset was noted, count the line ends as
    // the shown lines have them: CR LF, CR alone, LF alone.
    const auto after = std::upper_bound(checkpoints_.begin(), checkpoints_.end(), *earlier_);
    const auto noted = static_cast<std::uint64_t>(after - checkpoints_.begin()) - 1;
    std::uint64_t number = noted * kCheckpointLines + 1;
    char bytes[4096];
    bool after_cr = false;
    for (std::uint64_t at = checkpoints_[noted]; at < *earlier_;) {
      const auto want =
          static_cast<std::size_t>(std::min<std::uint64_t>(sizeof bytes, *earlier_ - at));
      const std::size_t got = file_.ReadAt(at, want, bytes);
      if (got == 0) break;
      for (std::size_t i = 0; i < got; ++i) {
        number += bytes[i] == '\r' || (bytes[i] == '\n' && !after_cr);
        after_cr = bytes[i] == '\r';
      }
      at += got;
    }
    return number;
  }

 private:
  // Every so many lines the offset of one is noted, for Earlier.
  static constexpr std::uint64_t kCheckpointLines = 64;

  TextFile& file_;
  LinesInFile stored_;
  DuplicateIndex index_;
  std::vector<std::uint64_t> checkpoints_;
  std::optional<std::uint64_t> earlier_;
};

}  // namespace

CheckCounts CheckSubstitutionFile(const FindingSink& sink, Progress* progress) {
  CheckCounts counts;
  const auto report = [&](std::uint64_t line, std::string message) {
    ++counts.findings;
    sink({line, std::move(message)});
  };
  TextFile file(kSubstitutionFileName);
  OpenSubstitutionFile(file);
  file.ReportProgressTo(progress);
  Repeats repeats(file);
  ShownLines shown;
  const auto check_line = [&](std::uint64_t number, std::string_view line, bool lf_alone,
                              bool repeated) {
    if (lf_alone) {
      ++counts.lf_only_ends;
      report(number, "line ends in LF alone: it is read together with the next line");
    }
    if (line.empty()) {
      report(number, "empty line: no tube number can match it");
    } else if (line.size() < kKeyLength) {
      report(number, "line shorter than a 10-character key: no tube number can match it");
    } else if (line.size() == kKeyLength) {
      report(number, "empty substitute");
    }
    if (HoldsLowerCaseLetter(KeyFieldOf(line))) {
      report(number,
             "lower-case letters in the tube number: the menu finds this only when "
             "typed with Shift");
    }
    // The menu may store one; a tube number never holds one.
    if (line.size() > kKeyLength && (TubeOfKey(KeyFieldOf(line)).find(' ') != std::string::npos ||
                                     line.find(' ', kKeyLength) != std::string::npos)) {
      report(number, "a blank inside or around a name: no tube number holds one");
    }
    if (std::string control = ControlCharacterAt(line); !control.empty()) {
      report(number, std::move(control));
    }
    if (repeated) {
      ++counts.duplicates;
      report(number, "duplicate of line " + std::to_string(repeats.Earlier()));
    }
  };
  repeats.Walk(shown, check_line);
  const std::uint64_t size = file.Identity().size;
  if (shown.data_end() + 1 < size) {
    // The Ctrl-Z stands on the last line read, or begins a line of its own.
    report(shown.lines() + (shown.at_line_start() ? 1 : 0),
           "Ctrl-Z ends the data here: the " + std::to_string(size - shown.data_end() - 1) +
               " bytes after it are never read");
  }
  file.CloseFile();
  for (const std::string& copy : PartialCopiesBeside(kSubstitutionFileName)) {
    report(0, "unfinished copy " + copy +
                  " left by a replacement that was cut short: nothing reads it, and the next "
                  "change removes it");
  }
  return counts;
}

FixCounts FixSubstitutionFile(FolderLock& lock, Progress* progress) {
  FixCounts counts;
  Replacement replacement([&](TextFile& source, TextFile& work) {
    counts = FixCounts{};
    source.ReportProgressTo(progress);
    Repeats repeats(source);
    ShownLines shown;
    repeats.Walk(shown, [&](std::uint64_t, std::string_view line, bool lf_alone, bool repeated) {
      if (lf_alone) ++counts.line_ends;
      if (repeated) {
        ++counts.duplicates_dropped;
        return;
      }
      work.WriteLine(line);
    });
    // What lies behind a Ctrl-Z is never read, but it is the user's: it stays.
    work.WriteText(BytesAfterData(source, shown.data_end()));
  });
  ThrowIfFailed(replacement.Prepare(), kSubstitutionFileName);
  ThrowIfFailed(replacement.Commit(lock), kSubstitutionFileName);
  counts.rebuilt = replacement.rebuilt();
  counts.unsynced = replacement.unsynced();
  return counts;
}

}  // namespace fil
