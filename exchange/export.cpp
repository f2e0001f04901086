#include "exchange/export.h"

#include <map>
#include <string>
#include <utility>

#include "exchange/csv.h"
#include "exchange/groups.h"
#include "exchange/json.h"
#include "exchange/xlsx.h"
#include "store/notes.h"
#include "store/operations.h"
#include "store/substitution_file.h"

namespace fil {
namespace {

// Exported text is handed on in pieces of about this size.
constexpr std::size_t kSinkPiece = 64 * 1024;

// Hands every record of "tube.dat", with its note, to `write`, which adds
// its text to `out`; the text goes on to `sink` in pieces. Returns what is
// left of `out` at the end.
template <typename Write>
std::string WriteEachRecord(const TextSink& sink, Progress* progress, std::string out,
                            Write&& write) {
  const Notes notes = ReadNotes();
  TextFile file(kSubstitutionFileName);
  OpenSubstitutionFile(file);
  file.ReportProgressTo(progress);
  ScanSubstitutions(file, kWholeSubstitute, [&](std::string_view key, std::string_view substitute) {
    write(TubeOfKey(key), substitute, NoteOf(&notes, key, substitute), out);
    if (out.size() >= kSinkPiece) {
      sink(out);
      out.clear();
    }
  });
  return out;
}

void ExportCsv(const TextSink& sink, Progress* progress) {
  std::string out;
  AppendCsvHeader(out);
  sink(WriteEachRecord(sink, progress, std::move(out), AppendCsvRow));
}

void ExportJson(const TextSink& sink, Progress* progress) {
  JsonRecordArray array;
  std::string out =
      WriteEachRecord(sink, progress, {},
                      [&](std::string_view tube, std::string_view substitute, std::string_view note,
                          std::string& text) { array.Append(tube, substitute, note, text); });
  array.End(out);
  sink(out);
}

// The workbook is written whole at its end, so nothing reaches the sink
// unless every record fits.
std::vector<InputProblem> ExportXlsx(const TextSink& sink, Progress* progress) {
  XlsxWorkbook workbook;
  std::size_t line = 0;
  std::size_t failed_on = 0;
  WriteEachRecord(
      sink, progress, {},
      [&](std::string_view tube, std::string_view substitute, std::string_view note, std::string&) {
        ++line;
        if (failed_on == 0 && !workbook.Append(tube, substitute, note)) {
          failed_on = line;
        }
      });
  if (failed_on != 0 || !workbook.Finish(sink)) return {{failed_on, workbook.problem()}};
  return {};
}

// The records of one tube number that share a note (or have none): one line.
struct TubeGroup {
  std::string tube;
  std::string note;
  std::vector<std::string> substitutes;
};

std::vector<InputProblem> ExportGroups(const TextSink& sink, Progress* progress) {
  const Notes notes = ReadNotes();
  TextFile file(kSubstitutionFileName);
  OpenSubstitutionFile(file);
  file.ReportProgressTo(progress);
  std::vector<TubeGroup> groups;
  std::map<std::pair<std::string, std::string>, std::size_t> group_of;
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
    const std::string_view note = NoteOf(&notes, key, substitute);
    const auto [found, added] =
        group_of.try_emplace({std::string(tube), std::string(note)}, groups.size());
    if (added) groups.push_back({std::string(tube), std::string(note), {}});
    groups[found->second].substitutes.emplace_back(substitute);
  });
  if (!problems.empty()) return problems;
  std::string out;
  for (const TubeGroup& group : groups) {
    AppendGroupsLine(group.tube, group.substitutes, group.note, out);
    if (out.size() >= kSinkPiece) {
      sink(out);
      out.clear();
    }
  }
  sink(out);
  return {};
}

}  // namespace

std::vector<InputProblem> ExportRecords(ExchangeFormat format, const TextSink& sink,
                                        Progress* progress) {
  switch (format) {
    case ExchangeFormat::kGroups:
      return ExportGroups(sink, progress);
    case ExchangeFormat::kXlsx:
      return ExportXlsx(sink, progress);
    case ExchangeFormat::kJson:
      ExportJson(sink, progress);
      return {};
    case ExchangeFormat::kCsv:
      break;
  }
  ExportCsv(sink, progress);
  return {};
}

}  // namespace fil
