#include "exchange/csv.h"

#include <vector>

#include "platform/base/cp437.h"

namespace fil {
namespace {

// Written with the notes; read with them or without.
constexpr std::string_view kHeader = "tube,substitute,note";
constexpr std::string_view kHeaderWithoutNotes = "tube,substitute";
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Walks the text one row at a time and keeps count of the lines.
class CsvReader {
 public:
  explicit CsvReader(std::string_view text) : text_(text) {
    if (text_.starts_with(kByteOrderMark)) at_ = kByteOrderMark.size();
  }

  bool AtEnd() const noexcept { return at_ >= text_.size(); }
  std::size_t line() const noexcept { return line_; }

  // The fields of the next row; `problem` is set when the row is malformed,
  // in which case the rest of it is passed over.
  std::vector<std::string> ReadRow(std::string& problem) {
    std::vector<std::string> fields;
    problem.clear();
    for (;;) {
      fields.emplace_back();
      if (!ReadField(fields.back(), problem)) {
        SkipToRowEnd();
        return fields;
      }
      if (AtEnd() || !Take(',')) break;
    }
    EndRow();
    return fields;
  }

 private:
  bool Take(char c) noexcept {
    if (AtEnd() || text_[at_] != c) return false;
    ++at_;
    return true;
  }
  bool AtRowEnd() const noexcept { return AtEnd() || text_[at_] == '\r' || text_[at_] == '\n'; }
  // A row ends at CR LF, LF or CR, or where the text ends.
  void EndRow() noexcept {
    if (Take('\r')) {
      Take('\n');
    } else {
      Take('\n');
    }
    ++line_;
  }
  void SkipToRowEnd() noexcept {
    while (!AtRowEnd()) ++at_;
    EndRow();
  }
  // Counts a line break inside a quoted field.
  void CountBreak(std::size_t i) noexcept {
    if (text_[i] == '\n' || (text_[i] == '\r' && (i + 1 == text_.size() || text_[i + 1] != '\n'))) {
      ++line_;
    }
  }

  bool ReadField(std::string& field, std::string& problem) {
    if (!Take('"')) {
      const std::size_t begin = at_;
      while (!AtRowEnd() && text_[at_] != ',') ++at_;
      field.assign(text_.substr(begin, at_ - begin));
      if (field.find('"') == std::string::npos) return true;
      problem = "a quote inside a field that is not quoted";
      return false;
    }
    const std::size_t opened_on = line_;
    for (;;) {
      if (AtEnd()) {
        problem =
            "a quoted field is never closed (opened on line " + std::to_string(opened_on) + ")";
        return false;
      }
      const char c = text_[at_];
      if (c == '"') {
        ++at_;
        if (!Take('"')) break;  // "" stands for one quote
      } else {
        CountBreak(at_);
        ++at_;
      }
      field.push_back(c);
    }
    if (AtRowEnd() || text_[at_] == ',') return true;
    problem = "text after the closing quote of a field";
    return false;
  }

  std::string_view text_;
  std::size_t at_ = 0;
  std::size_t line_ = 1;
};

bool NeedsQuotes(std::string_view field) noexcept {
  return field.find_first_of(",\"\r\n") != std::string_view::npos ||
         (!field.empty() && (field.front() == ' ' || field.back() == ' '));
}

void AppendField(std::string_view cp437, std::string& out) {
  std::string utf8;
  AppendAsUtf8(cp437, utf8);
  if (!NeedsQuotes(utf8)) {
    out += utf8;
    return;
  }
  out += '"';
  for (const char c : utf8) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

}  // namespace

ParsedRecords ParseCsv(std::string_view text) {
  ParsedRecords parsed;
  CsvReader reader(text);
  bool header_seen = false;
  std::size_t columns = 2;  // as the header says
  std::string problem;
  while (!reader.AtEnd()) {
    const std::size_t line = reader.line();
    const std::vector<std::string> fields = reader.ReadRow(problem);
    if (!problem.empty()) {
      parsed.problems.push_back({line, problem});
    } else if (fields.size() == 1 && fields[0].empty()) {
      continue;  // an empty line
    } else if (!header_seen) {
      const bool with_notes = fields.size() == 3 && fields[2] == "note";
      if (fields.size() < 2 || fields.size() > 3 || fields[0] != "tube" ||
          fields[1] != "substitute" || (fields.size() == 3 && !with_notes)) {
        parsed.problems.push_back({line, "the first row must be the header " +
                                             std::string(kHeader) + " or " +
                                             std::string(kHeaderWithoutNotes)});
      }
      columns = with_notes ? 3 : 2;
    } else if (fields.size() != columns) {
      parsed.problems.push_back(
          {line, "expected " + std::to_string(columns) + " fields (" +
                     std::string(columns == 3 ? kHeader : kHeaderWithoutNotes) + "), found " +
                     std::to_string(fields.size())});
    } else {
      AcceptRecord(fields[0], fields[1], line, parsed, columns == 3 ? fields[2] : std::string());
    }
    header_seen = true;
  }
  if (!header_seen) parsed.problems.push_back({1, "no header row " + std::string(kHeader)});
  return parsed;
}

void AppendCsvHeader(std::string& out) { out.append(kHeader).append("\r\n"); }

void AppendCsvRow(std::string_view tube, std::string_view substitute, std::string_view note,
                  std::string& out) {
  AppendField(tube, out);
  out += ',';
  AppendField(substitute, out);
  out += ',';
  AppendField(note, out);
  out += "\r\n";
}

}  // namespace fil
