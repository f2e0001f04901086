#include "store/exchange.h"

#include <unistd.h>

#include <limits>
#include <string>
#include <unordered_map>

#include "platform/fatal/fatal.h"
#include "platform/files/text_bytes.h"
#include "store/duplicate_index.h"
#include "store/exchange_csv.h"
#include "store/exchange_groups.h"
#include "store/record_changes.h"
#include "store/shell_commands.h"
#include "store/substitution_file.h"

namespace fil {
namespace {

// Exchanged records keep their substitutes whole, however long.
constexpr std::size_t kWholeSubstitute = std::numeric_limits<std::size_t>::max();
// Exported text is handed on in pieces of about this size.
constexpr std::size_t kSinkPiece = 64 * 1024;

void ExportCsv(const TextSink& sink) {
  TextFile file(kSubstitutionFileName);
  OpenSubstitutionFile(file);
  std::string out;
  AppendCsvHeader(out);
  ScanSubstitutions(file, kWholeSubstitute, [&](std::string_view key, std::string_view substitute) {
    AppendCsvRow(TubeOfKey(key), substitute, out);
    if (out.size() >= kSinkPiece) {
      sink(out);
      out.clear();
    }
  });
  sink(out);
}

struct TubeGroup {
  std::string tube;
  std::vector<std::string> substitutes;
};

std::vector<InputProblem> ExportGroups(const TextSink& sink) {
  TextFile file(kSubstitutionFileName);
  OpenSubstitutionFile(file);
  std::vector<TubeGroup> groups;
  std::unordered_map<std::string, std::size_t> group_of;
  std::vector<InputProblem> problems;
  std::size_t line = 0;
  ScanSubstitutions(file, kWholeSubstitute, [&](std::string_view key, std::string_view substitute) {
    ++line;
    const std::string_view tube = TubeOfKey(key);
    if (!FitsGroups(tube) || !FitsGroups(substitute)) {
      problems.push_back({line,
                          "the groups format cannot hold an empty tube number or "
                          "substitute, or one with a blank, #, = or >"});
      return;
    }
    const auto [found, added] = group_of.try_emplace(std::string(tube), groups.size());
    if (added) groups.push_back({std::string(tube), {}});
    groups[found->second].substitutes.emplace_back(substitute);
  });
  if (!problems.empty()) return problems;
  std::string out;
  for (const TubeGroup& group : groups) {
    AppendGroupsLine(group.tube, group.substitutes, out);
    if (out.size() >= kSinkPiece) {
      sink(out);
      out.clear();
    }
  }
  sink(out);
  return {};
}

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

std::vector<InputProblem> ExportRecords(ExchangeFormat format, const TextSink& sink) {
  if (format == ExchangeFormat::kGroups) return ExportGroups(sink);
  ExportCsv(sink);
  return {};
}

ImportResult ImportRecords(RecordReader& input, const ProblemSink& report,
                           const StopRequest& stop_requested) {
  TextFile source(kSubstitutionFileName);
  OpenSubstitutionFile(source);
  TextFile work(kWorkFileName);
  work.CreateForWriting(kSubstitutionFileName);
  WorkFileLeftBehind work_left_behind(work);
  DuplicateIndex index;
  // The work file's records end in CR, CR LF, or (the old data's last line)
  // a CR LF added below.
  LinesInFile stored(work, "\r");

  // The old data goes over byte for byte, so that every record stands at the
  // same offset in both files and later reads find it where it was.
  bool last_line_open = false;
  ForEachLine(source, [&](std::string_view line, std::string_view line_end, LinePart part) {
    const std::uint64_t offset = work.Written();
    work.WriteText(line);
    work.WriteText(line_end);
    // A line longer than a read can never equal an imported record.
    if (part == LinePart::kWhole) index.FindOrAdd(line, offset, stored);
    last_line_open = EndsLine(part) && line_end.empty();
  });
  if (last_line_open) work.WriteText(kLineEnd);

  ImportResult result;
  ImportCounts& counts = result.counts;
  ParsedRecords row;
  std::string line;
  for (long long rows = 0; input.ReadRow(row); ++rows) {
    if (rows % kRowsBetweenStopChecks == 0 && stop_requested && stop_requested()) {
      result.end = ImportEnd::kStopped;
      return result;
    }
    for (const InputProblem& problem : row.problems) report(problem);
    counts.bad_rows += static_cast<long long>(row.problems.size());
    // After a bad row nothing is stored: the rest is read for its problems.
    if (counts.bad_rows > 0) continue;
    for (const ExchangedRecord& record : row.records) {
      StoredLine(record, line);
      if (index.FindOrAdd(line, work.Written(), stored)) {
        ++counts.already_there;
        continue;
      }
      work.WriteText(line);
      work.WriteText(kLineEnd);
      ++counts.added;
    }
  }
  if (counts.bad_rows > 0) {
    result.end = ImportEnd::kBadRows;
    return result;
  }
  if (counts.added == 0) return result;  // "tube.dat" stays as it is

  // What stood behind the end of the data stays behind it.
  source.CopyHiddenTail(work);
  const FileIdentity old_file = source.Identity();
  const FileIdentity new_file = work.Identity();
  source.CloseFile();
  work.CloseFile();
  const IoErrorCode code = ReplaceFile(kWorkFileName, new_file, kSubstitutionFileName, old_file);
  if (code == kTargetChanged) {
    result.end = ImportEnd::kChangedMeanwhile;
    return result;
  }
  if (code != kIoOk) FatalFileError(code, kSubstitutionFileName);
  work_left_behind.Landed();
  return result;
}

}  // namespace fil
