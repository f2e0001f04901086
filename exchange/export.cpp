#include "exchange/export.h"

#include <limits>
#include <string>
#include <unordered_map>

#include "exchange/csv.h"
#include "exchange/groups.h"
#include "store/operations.h"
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

}  // namespace fil
