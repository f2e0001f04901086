#include "store/import.h"

#include <limits>
#include <string>
#include <unordered_map>

#include "platform/base/text_bytes.h"
#include "platform/fatal/fatal.h"
#include "store/notes.h"
#include "store/operations.h"
#include "store/record_changes.h"

namespace fil {
namespace {

// Exchanged records keep their substitutes whole, however long.
constexpr std::size_t kWholeSubstitute = std::numeric_limits<std::size_t>::max();

}  // namespace

ImportCounts ImportRecords(const std::vector<ExchangedRecord>& records) {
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
    if (const IoErrorCode code = AppendRecords(bytes, data_end); code != kIoOk) {
      FatalFileError(code, kSubstitutionFileName);
    }
  }
  // The records are in place before their notes, so that a break between the
  // two never leaves a note without its record.
  if (!notes.empty()) counts.notes = SetNotes(notes);
  return counts;
}

}  // namespace fil
