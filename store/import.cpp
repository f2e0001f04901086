#include "store/import.h"

#include <unistd.h>

#include <algorithm>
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
  // The work file's records end in CR, CR LF, or (the old data's last line)
  // a CR LF added below.
  LinesInFile stored(work, "\r");

  // The old data goes over byte for byte, so that every record stands at the
  // same offset in both files and later reads find it where it was.
  // One batch for the old records, then the new: its memory is made once.
  IndexBatch batch(index);
  const auto index_old = [](std::string_view, std::uint64_t, NoExtra,
                            std::optional<std::uint64_t>) {};
  bool last_line_open = false;
  ForEachLine(source, [&](std::string_view line, std::string_view line_end, LinePart part) {
    const std::uint64_t offset = work.Written();
    work.WriteText(line);
    work.WriteText(line_end);
    // A line longer than a read can never equal an imported record.
    if (part == LinePart::kWhole && batch.Add(line, offset, {})) {
      batch.Run(stored, index_old);
    }
    last_line_open = EndsLine(part) && line_end.empty();
  });
  batch.Run(stored, index_old);
  if (last_line_open) work.WriteText(kLineEnd);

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
    work.WriteText(record);
    work.WriteText(kLineEnd);
    ++counts.added;
  };
  const auto end_of_work = [&] { return work.Written(); };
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
