#include "exchange/export.h"

#include <limits>
#include <map>
#include <string>
#include <utility>

#include "exchange/csv.h"
#include "exchange/groups.h"
#include "store/notes.h"
#include "store/operations.h"
#include "store/substitution_file.h"

namespace fil {
namespace {

// Exchanged records keep their substitutes whole, however long.
constexpr std::size_t kWholeSubstitute = std::numeric_limits<std::size_t>::max();
// Exported text is handed on in pieces of about this size.
constexpr std::size_t kSinkPiece = 64 * 1024;

// The note of a record, or none.
std::string_view NoteOf(const Notes& notes, std::string_view key, std::string_view substitute) {
  const std::string* note = notes.Find(key, substitute);
  return note == nullptr ? std::string_view() : std::string_view(*note);
}

void ExportCsv(const TextSink& sink) {
  const Notes notes = ReadNotes();
  TextFile file(kSubstitutionFileName);
  OpenSubstitutionFile(file);
  std::string out;
  AppendCsvHeader(out);
  ScanSubstitutions(file, kWholeSubstitute, [&](std::string_view key, std::string_view substitute) {
    AppendCsvRow(TubeOfKey(key), substitute, NoteOf(notes, key, substitute), out);
    if (out.size() >= kSinkPiece) {
      sink(out);
      out.clear();
    }
  });
  sink(out);
}

// The records of one tube number that share a note (or have none): one line.
struct TubeGroup {
  std::string tube;
  std::string note;
  std::vector<std::string> substitutes;
};

std::vector<InputProblem> ExportGroups(const TextSink& sink) {
  const Notes notes = ReadNotes();
  TextFile file(kSubstitutionFileName);
  OpenSubstitutionFile(file);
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
    const std::string_view note = NoteOf(notes, key, substitute);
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

std::vector<InputProblem> ExportRecords(ExchangeFormat format, const TextSink& sink) {
  if (format == ExchangeFormat::kGroups) return ExportGroups(sink);
  ExportCsv(sink);
  return {};
}

}  // namespace fil
