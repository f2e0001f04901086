#include "store/exchange.h"

#include <limits>
#include <string>
#include <unordered_map>

#include "platform/files/text_bytes.h"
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

}  // namespace

std::vector<InputProblem> ExportRecords(ExchangeFormat format, const TextSink& sink) {
  if (format == ExchangeFormat::kGroups) return ExportGroups(sink);
  ExportCsv(sink);
  return {};
}

ImportCounts ImportRecords(const std::vector<ExchangedRecord>& records) {
  // Each record as its line without the line end: key, then substitute. The
  // lines never move (reserved), so the index may point into them.
  std::vector<std::string> lines;
  lines.reserve(records.size());
  std::unordered_map<std::string_view, std::size_t> index_of;
  index_of.reserve(records.size());
  ImportCounts counts;
  for (const ExchangedRecord& record : records) {
    std::string line = PadTubeNumber(record.tube) + record.substitute;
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
  if (bytes.empty()) return counts;
  ThrowIfFailed(AppendRecords(bytes, data_end), kSubstitutionFileName);
  return counts;
}

}  // namespace fil
