#include "store/import.h"

#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/base/text_bytes.h"
#include "platform/files/durable_file.h"
#include "platform/files/text_lines.h"
#include "store/duplicate_index.h"
#include "store/index_batch.h"
#include "store/notes.h"
#include "store/operations.h"
#include "store/record_changes.h"

namespace fil {
namespace {

// How many rows an import reads between two looks at a request to stop.
constexpr long long kRowsBetweenStopChecks = 4096;

// The line a record is stored as: its key, then its substitute. The one
// place where an imported record takes its stored form, before it is
// compared with the records on file.
void StoredLine(const ExchangedRecord& record, std::string& line) {
  line = PadTubeNumber(record.tube);
  line += record.substitute;
}

// Removes the work file of an import that does not land, on every way out,
// as long as the name still stands for the file this import made.
class WorkFileLeftBehind {
 public:
  explicit WorkFileLeftBehind(const TextFile& work) : made_(work.Identity()) {}
  ~WorkFileLeftBehind() {
    if (!landed_ && made_.SameFile(IdentityAt(kWorkFileName))) (void)::unlink(kWorkFileName);
  }
  WorkFileLeftBehind(const WorkFileLeftBehind&) = delete;
  WorkFileLeftBehind& operator=(const WorkFileLeftBehind&) = delete;
  void Landed() noexcept { landed_ = true; }

 private:
  FileIdentity made_;
  bool landed_ = false;
};

// The records an import compares with: those of the old data read back from
// tube.dat itself, up to where its data ends, and the new ones from the work
// file, which holds the old data ahead of them once the first is written.
class ImportedRecords final : public StoredRecords {
 public:
  ImportedRecords(TextFile& source, TextFile& work) : old_(source, "\r"), new_(work, "\r") {}
  void OldDataEnds(std::uint64_t end) noexcept {
    old_end_ = end;
    old_.EndAt(end);
  }
  bool Holds(std::uint64_t offset, std::string_view record) override {
    return offset < old_end_ ? old_.Holds(offset, record) : new_.Holds(offset, record);
  }

 private:
  LinesInFile old_;
  LinesInFile new_;
  std::uint64_t old_end_ = ~std::uint64_t{0};
};

// tube.dat came up short where it was read before: it changed meanwhile.
struct SourceShrank {};

// Copies the first `end` bytes of `source`, its old data, to `work`.
void CopyOldData(TextFile& source, std::uint64_t end, TextFile& work) {
  const auto buffer = std::make_unique_for_overwrite<char[]>(TextFile::kReadBlock);
  for (std::uint64_t at = 0; at < end;) {
    const auto want =
        static_cast<std::size_t>(std::min<std::uint64_t>(TextFile::kReadBlock, end - at));
    const std::size_t got = source.ReadAt(at, want, buffer.get());
    if (got == 0) throw SourceShrank{};
    work.WriteText(std::string_view(buffer.get(), got));
    at += got;
  }
}

}  // namespace

ImportResult ImportRecords(ImportFeed& feed, const StopRequest& stop_requested,
                           std::uint64_t rows_expected) {
  TextFile source(kSubstitutionFileName);
  OpenSubstitutionFile(source);
  // Refused before the work file is made, so that a refusal leaves the
  // folder as it was.
  ThrowIfFailed(CheckChangeable(kSubstitutionFileName, kWorkFileName), kSubstitutionFileName);
  TextFile work(kWorkFileName);
  work.CreateForWriting(kSubstitutionFileName);
  WorkFileLeftBehind work_left_behind(work);
  DuplicateIndex index;
  // Sized for the larger of the two, so that importing into an empty file,
  // or a file that holds the rows already, never grows the index.
  index.Reserve(std::max(CountCarriageReturns(source), rows_expected));
  // Records end in CR or CR LF, but for the old data's last line, which
  // ends with the data, and gets a CR LF in the work file.
  ImportedRecords stored(source, work);

  // The old records are indexed at their offsets in tube.dat. The old data
  // goes into the work file byte for byte, only once a new record is to
  // follow it, so that every record stands at the same offset in both files,
  // and an import that adds nothing writes nothing.
  // One batch for the old records, then the new: its memory is made once.
  IndexBatch batch(index);
  const auto index_old = [](std::string_view, std::uint64_t, NoExtra,
                            std::optional<std::uint64_t>) {};
  std::uint64_t old_end = 0;
  bool last_line_open = false;
  ForEachLine(source, [&](std::string_view line, std::string_view line_end, LinePart part) {
    const std::uint64_t offset = old_end;
    old_end += line.size() + line_end.size();
    // A line longer than a read can never equal an imported record.
    if (part == LinePart::kWhole && batch.Add(line, offset, {})) {
      batch.Run(stored, index_old);
    }
    last_line_open = EndsLine(part) && line_end.empty();
  });
  batch.Run(stored, index_old);
  stored.OldDataEnds(old_end);
  const std::uint64_t new_records_start =
      old_end + (last_line_open ? std::string_view(kLineEnd).size() : 0);

  ImportResult result;
  ImportCounts& counts = result.counts;
  std::vector<ExchangedRecord> records;
  std::vector<Note> notes;
  std::string line;
  // Records in the order they came: the first of two equal ones is added,
  // each written where the work file ends once the ones before it are.
  const auto add_new = [&](std::string_view record, std::uint64_t, NoExtra,
                           std::optional<std::uint64_t> earlier) {
    if (earlier) {
      ++counts.already_there;
      return;
    }
    if (counts.added == 0) {
      CopyOldData(source, old_end, work);
      if (last_line_open) work.WriteText(kLineEnd);
    }
    work.WriteText(record);
    work.WriteText(kLineEnd);
    ++counts.added;
  };
  const auto end_of_work = [&] { return counts.added == 0 ? new_records_start : work.Written(); };
  try {
    for (long long rows = 0; feed.NextRecords(records); ++rows) {
      if (rows % kRowsBetweenStopChecks == 0 && stop_requested && stop_requested()) {
        result.end = ImportEnd::kStopped;
        return result;
      }
      // After a bad row nothing is stored: the rest is read for its problems.
      if (feed.RefusedRows() > 0) continue;
      for (const ExchangedRecord& record : records) {
        StoredLine(record, line);
        if (!record.note.empty()) notes.push_back({line, record.note});
        if (batch.Add(line, 0, {})) batch.RunWritten(stored, add_new, end_of_work);
      }
    }
    if (feed.RefusedRows() > 0) {
      result.end = ImportEnd::kRefused;
      return result;
    }
    batch.RunWritten(stored, add_new, end_of_work);
  } catch (const SourceShrank&) {
    result.end = ImportEnd::kChangedMeanwhile;
    return result;
  }
  if (counts.added > 0) {
    // What stood behind the end of the data stays behind it.
    source.CopyHiddenTail(work);
    const FileIdentity old_file = source.Identity();
    const FileIdentity new_file = work.Identity();
    source.CloseFile();
    work.CloseFile();
    const IoErrorCode code =
        ReplaceFile(kWorkFileName, new_file, kSubstitutionFileName, old_file, counts.unsynced);
    if (code == kTargetChanged) {
      result.end = ImportEnd::kChangedMeanwhile;
      return result;
    }
    ThrowIfFailed(code, kSubstitutionFileName);
    work_left_behind.Landed();
  }
  // The records are in place before their notes, so that a break between the
  // two never leaves a note without its record.
  if (!notes.empty()) {
    const ChangeCount noted = SetNotes(notes);
    counts.notes = noted.records;
    counts.notes_unsynced = noted.unsynced;
  }
  return result;
}

ImportCounts AddRecords(const std::vector<ExchangedRecord>& records) {
  // Each record as its line without the line end: key, then substitute. The
  // lines never move (reserved), so the index may point into them.
  std::vector<std::string> lines;
  lines.reserve(records.size());
  std::unordered_map<std::string_view, std::size_t> index_of;
  index_of.reserve(records.size());
  ImportCounts counts;
  std::vector<Note> notes;
  for (const ExchangedRecord& record : records) {
    std::string line = PadTubeNumber(record.tube) + record.substitute;
    if (!record.note.empty()) notes.push_back({line, record.note});
    if (index_of.contains(line)) {
      ++counts.already_there;  // repeated in the input
      continue;
    }
    lines.push_back(std::move(line));
    index_of.emplace(lines.back(), lines.size() - 1);
  }

  TextFile file(kSubstitutionFileName);
  OpenSubstitutionFile(file);
  std::vector<bool> present(lines.size());
  std::string line;
  ScanSubstitutions(file, kWholeSubstitute, [&](std::string_view key, std::string_view substitute) {
    line.assign(key).append(substitute);
    if (const auto found = index_of.find(line); found != index_of.end())
      present[found->second] = true;
  });
  // Where the data ended, so that the append need not read the file again.
  const DataEnd data_end{file.Position(), file.Identity()};

  std::string bytes;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (present[i]) {
      ++counts.already_there;
      continue;
    }
    bytes.append(lines[i]).append(kLineEnd);
    ++counts.added;
  }
  if (!bytes.empty()) {
    ThrowIfFailed(AppendRecords(bytes, counts.unsynced, data_end), kSubstitutionFileName);
  }
  // The records are in place before their notes, so that a break between the
  // two never leaves a note without its record.
  if (!notes.empty()) {
    const ChangeCount noted = SetNotes(notes);
    counts.notes = noted.records;
    counts.notes_unsynced = noted.unsynced;
  }
  return counts;
}

}  // namespace fil
