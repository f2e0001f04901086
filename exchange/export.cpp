#include "exchange/export.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <utility>

#include "exchange/csv.h"
#include "exchange/groups.h"
#include "exchange/json.h"
#include "exchange/xlsx.h"
#include "store/notes.h"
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
std::vector<InputProblem> ExportXlsx(const TextSink& sink, const StopRequest& stop_requested,
                                     Progress* progress) {
  // Thrown out of the scan, so that the workbook's owner removes its folder.
  struct Stopped {};
  XlsxWorkbook workbook;
  std::size_t line = 0;
  std::size_t failed_on = 0;
  try {
    WriteEachRecord(sink, progress, {},
                    [&](std::string_view tube, std::string_view substitute, std::string_view note,
                        std::string&) {
                      ++line;
                      if (stop_requested && line % 1024 == 0 && stop_requested()) throw Stopped();
                      if (failed_on == 0 && !workbook.Append(tube, substitute, note)) {
                        failed_on = line;
                      }
                    });
  } catch (const Stopped&) {
    return {{0, "stopped"}};
  }
  if (stop_requested && stop_requested()) return {{0, "stopped"}};
  if (failed_on != 0 || !workbook.Finish(sink)) return {{failed_on, workbook.problem()}};
  return {};
}

// The records of one tube number that share a note (or have none): one line.
struct TubeGroup {
  std::string tube;
  std::string note;
  std::vector<std::string> substitutes;
};

// The records of "tube.dat" for the groups text, each once, the names and
// notes by number in the order they first appear, so that the sets of
// names that all stand in for each other both ways can be found.
class GroupsRecords {
 public:
  struct Record {
    std::uint32_t tube, substitute, note;
    bool written = false;
  };

  void Add(std::string_view tube, std::string_view substitute, std::string_view note) {
    const std::uint32_t t = Number(names_, name_of_, tube);
    const std::uint32_t s = Number(names_, name_of_, substitute);
    const std::uint32_t n = Number(notes_, note_of_, note);
    if (!index_.try_emplace(Pair(t, s), records_.size()).second) return;  // a duplicate
    if (substitutes_of_.size() <= t) substitutes_of_.resize(t + 1);
    substitutes_of_[t].push_back(s);
    records_.push_back({t, s, n});
  }

  // Writes every set of names that are all two-way substitutes of each
  // other under one note as an "=" line, the largest first, then every
  // other record on the ">" line of its tube number and note.
  void Write(const TextSink& sink) {
    substitutes_of_.resize(name_of_.size());
    std::vector<std::vector<std::uint32_t>> sets;
    std::vector<std::uint32_t> set_notes;
    for (const Record& record : records_) {
      if (record.written || !TwoWay(record.tube, record.substitute, record.note)) continue;
      sets.push_back(GrowSet(record));
      set_notes.push_back(record.note);
    }
    std::vector<std::size_t> order(sets.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return sets[a].size() > sets[b].size(); });
    std::string out;
    for (const std::size_t i : order) {
      std::vector<std::string_view> names;
      for (const std::uint32_t name : sets[i]) names.push_back(name_of_[name]);
      AppendGroupsSet(names, note_of_[set_notes[i]], out);
      Flush(sink, out);
    }
    std::vector<TubeGroup> groups;
    std::map<std::pair<std::uint32_t, std::uint32_t>, std::size_t> group_of;
    for (const Record& record : records_) {
      if (record.written) continue;
      const auto [found, added] = group_of.try_emplace({record.tube, record.note}, groups.size());
      if (added) groups.push_back({name_of_[record.tube], note_of_[record.note], {}});
      groups[found->second].substitutes.push_back(name_of_[record.substitute]);
    }
    for (const TubeGroup& group : groups) {
      AppendGroupsLine(group.tube, group.substitutes, group.note, out);
      Flush(sink, out);
    }
    sink(out);
  }

 private:
  static std::uint64_t Pair(std::uint32_t tube, std::uint32_t substitute) noexcept {
    return (std::uint64_t{tube} << 32) | substitute;
  }

  static std::uint32_t Number(std::unordered_map<std::string, std::uint32_t>& numbers,
                              std::vector<std::string>& texts, std::string_view text) {
    const auto [found, added] =
        numbers.try_emplace(std::string(text), static_cast<std::uint32_t>(texts.size()));
    if (added) texts.emplace_back(text);
    return found->second;
  }

  static void Flush(const TextSink& sink, std::string& out) {
    if (out.size() < kSinkPiece) return;
    sink(out);
    out.clear();
  }

  const Record* Find(std::uint32_t tube, std::uint32_t substitute) const {
    const auto found = index_.find(Pair(tube, substitute));
    return found == index_.end() ? nullptr : &records_[found->second];
  }

  // Whether both records of the two names are there, each with `note`.
  bool TwoWay(std::uint32_t a, std::uint32_t b, std::uint32_t note) const {
    const Record* there = Find(a, b);
    const Record* back = Find(b, a);
    return a != b && there != nullptr && back != nullptr && there->note == note &&
           back->note == note;
  }

  // The pair of `record` and every name, in the order the file first names
  // them, that stands both ways with each name taken so far: a set no name
  // can be added to. Its records are then written.
  std::vector<std::uint32_t> GrowSet(const Record& record) {
    std::vector<std::uint32_t> set = {record.tube, record.substitute};
    // A name that joins stands both ways with each of the pair: the one
    // with fewer substitutes gives the fewer names to try.
    const std::vector<std::uint32_t>& by_tube = substitutes_of_[record.tube];
    const std::vector<std::uint32_t>& by_substitute = substitutes_of_[record.substitute];
    for (const std::uint32_t candidate :
         by_substitute.size() < by_tube.size() ? by_substitute : by_tube) {
      if (std::find(set.begin(), set.end(), candidate) != set.end()) continue;
      if (std::all_of(set.begin(), set.end(), [&](std::uint32_t member) {
            return TwoWay(member, candidate, record.note);
          })) {
        set.push_back(candidate);
      }
    }
    std::sort(set.begin(), set.end());
    for (const std::uint32_t a : set) {
      for (const std::uint32_t b : set) {
        if (a != b) records_[index_.at(Pair(a, b))].written = true;
      }
    }
    return set;
  }

  std::unordered_map<std::string, std::uint32_t> names_, notes_;
  std::vector<std::string> name_of_, note_of_;
  std::unordered_map<std::uint64_t, std::size_t> index_;
  std::vector<Record> records_;
  // By tube number, its substitutes in file order.
  std::vector<std::vector<std::uint32_t>> substitutes_of_;
};

std::vector<InputProblem> ExportGroups(const TextSink& sink, Progress* progress) {
  const Notes notes = ReadNotes();
  TextFile file(kSubstitutionFileName);
  OpenSubstitutionFile(file);
  file.ReportProgressTo(progress);
  GroupsRecords records;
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
    if (tube == substitute) {
      problems.push_back({line, "the groups format cannot hold a tube as its own substitute"});
      return;
    }
    records.Add(tube, substitute, NoteOf(&notes, key, substitute));
  });
  if (!problems.empty()) return problems;
  records.Write(sink);
  return {};
}

}  // namespace

std::vector<InputProblem> ExportRecords(ExchangeFormat format, const TextSink& sink,
                                        const StopRequest& stop_requested, Progress* progress) {
  switch (format) {
    case ExchangeFormat::kGroups:
      return ExportGroups(sink, progress);
    case ExchangeFormat::kXlsx:
      return ExportXlsx(sink, stop_requested, progress);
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
