#pragma once

// The reading rules of a substitution file, written out plainly and on their
// own, for checking the record pass against them:
//   - the data ends at the first Ctrl-Z, wherever it stands;
//   - a CR ends a line, and one LF directly after it belongs to that line end;
//     an LF anywhere else is an ordinary character;
//   - a last line without a line end is a line; no data, no line;
//   - a line's first ten characters are its key, the next `limit` its
//     substitute;
//   - a copy that deletes a tube keeps every other line whole, each ended by
//     CR LF, and ends where the data ended.
// Nothing here comes from the program's own code: the two must agree because
// both follow the rules, not because one repeats the other.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace fil::testing {

inline std::vector<std::string_view> ModelLines(std::string_view bytes) {
  const std::string_view data = bytes.substr(0, bytes.find('\x1A'));
  std::vector<std::string_view> lines;
  std::size_t at = 0;
  while (at < data.size()) {
    std::size_t end = data.find('\r', at);
    if (end == std::string_view::npos) end = data.size();
    lines.push_back(data.substr(at, end - at));
    at = end + 1;
    if (at < data.size() && data[at] == '\n') ++at;
  }
  return lines;
}

inline std::size_t ModelDataEnd(std::string_view bytes) {
  return bytes.substr(0, bytes.find('\x1A')).size();
}

struct ModelRecord {
  std::string key;
  std::string substitute;
  bool operator==(const ModelRecord&) const = default;
};

inline std::vector<ModelRecord> ModelRecords(std::string_view bytes, std::size_t limit) {
  std::vector<ModelRecord> records;
  for (std::string_view line : ModelLines(bytes)) {
    const std::string_view key = line.substr(0, 10);
    const std::string_view rest = line.size() > 10 ? line.substr(10) : std::string_view();
    records.push_back({std::string(key), std::string(rest.substr(0, limit))});
  }
  return records;
}

// `key` has its ten characters; a shorter line never belongs to it.
inline bool ModelLineBelongsTo(std::string_view line, std::string_view key) {
  return line.size() >= 10 && line.substr(0, 10) == key;
}

struct ModelCopy {
  std::string bytes;
  long long read = 0;
  long long copied = 0;
  bool operator==(const ModelCopy&) const = default;
};

inline ModelCopy ModelCopyExcept(std::string_view bytes, std::string_view key) {
  ModelCopy copy;
  for (std::string_view line : ModelLines(bytes)) {
    ++copy.read;
    if (ModelLineBelongsTo(line, key)) continue;
    ++copy.copied;
    copy.bytes.append(line).append("\r\n");
  }
  // Behind the data: end marks alone go, anything else stays as it was.
  const std::string_view tail = bytes.substr(ModelDataEnd(bytes));
  if (tail.find_first_not_of('\x1A') != std::string_view::npos) copy.bytes.append(tail);
  return copy;
}

}  // namespace fil::testing
