#include "exchange/csv.h"

#include <array>
#include <tuple>
#include <vector>

#include "platform/base/cp437.h"
#include "store/letter_case.h"

namespace fil {
namespace {

constexpr std::string_view kHeader = "tube,substitute,note";
constexpr std::string_view kHeaderWithoutNotes = "tube,substitute";

bool IsRowEnd(char c) noexcept { return c == '\r' || c == '\n'; }

// A spreadsheet runs a cell that begins so as a formula; an apostrophe in
// front makes it text, and a cell that begins with one gets one more, so
// that import takes exactly one away from every cell.
bool RunByASpreadsheet(std::string_view field) noexcept {
  return !field.empty() &&
         std::string_view("=+-@\t\r'").find(field.front()) != std::string_view::npos;
}

void DropOneApostrophe(std::string& field) {
  if (field.starts_with('\'')) field.erase(0, 1);
}

// How many columns a header row names (2 or 3), or 0 when it is none.
std::size_t HeaderColumns(const std::vector<std::string>& fields) noexcept {
  if (fields.size() < 2 || fields.size() > kExchangeColumns.size()) return 0;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (!SameLetters(fields[i], kExchangeColumns[i])) return 0;
  }
  return fields.size();
}

// Splits a streamed input into rows of fields, one row in memory at a time,
// and keeps count of the lines.
class CsvRows {
 public:
  CsvRows(ByteSource source, char delimiter) : input_(std::move(source)), delimiter_(delimiter) {}

  // The fields of the next row; `problem` is set when the row is malformed,
  // in which case the rest of it is passed over. False at the end of the
  // input, and after a row longer than kLongestRow: where it ends is not
  // looked for.
  bool Next(std::vector<std::string>& fields, std::string& problem);
  // The line the row last read began on.
  std::size_t row_line() const noexcept { return row_line_; }
  // Whether the input begins as a zip archive, such as a workbook, does.
  bool IsZipArchive() {
    return input_.Buffered(kZipSignature.size()) && input_.Unread().starts_with(kZipSignature);
  }

 private:
  enum class State { kFieldStart, kUnquoted, kQuoted, kQuoteInQuoted, kAfterQuote, kSkipping };

  bool Buffered(std::size_t count) { return input_.Buffered(count); }
  // Blanks around a field are dropped; a TAB is one unless it separates.
  bool IsBlank(char c) const noexcept { return c == ' ' || (c == '\t' && delimiter_ != '\t'); }
  void DropTrailingBlanks(std::string& field) const noexcept {
    while (!field.empty() && IsBlank(field.back())) field.pop_back();
  }

  InputBuffer input_;
  char delimiter_;
  std::size_t line_ = 1;  // the line the next unread byte stands on
  std::size_t row_line_ = 1;
  bool started_ = false;
  bool after_cr_ = false;  // an LF right after a CR belongs to that row end
  bool stopped_ = false;
};

bool CsvRows::Next(std::vector<std::string>& fields, std::string& problem) {
  fields.clear();
  problem.clear();
  if (stopped_) return false;
  if (!started_) {
    started_ = true;
    input_.SkipByteOrderMark();
  }
  if (!Buffered(1)) return false;
  if (after_cr_ && input_.Unread().front() == '\n') {
    input_.Consume(1);
    if (!Buffered(1)) return false;
  }
  after_cr_ = false;
  row_line_ = line_;

  std::string_view text = input_.Unread();
  std::size_t at = 0;
  std::size_t quote_line = 0;
  bool last_was_cr = false;
  bool row_ended = false;
  State state = State::kFieldStart;
  fields.emplace_back();
  while (!row_ended) {
    if (at > kLongestRow) {
      problem = TooLongRow();
      stopped_ = true;
      return true;
    }
    if (at == text.size()) {
      if (!input_.ReadMore()) break;
      text = input_.Unread();
      continue;
    }
    const char c = text[at];
    switch (state) {
      case State::kFieldStart:
        if (IsBlank(c)) {
          ++at;
          break;
        }
        if (c == '"') {
          state = State::kQuoted;
          quote_line = line_;
          ++at;
          break;
        }
        state = State::kUnquoted;
        [[fallthrough]];
      case State::kUnquoted: {
        // A run of plain bytes goes in at once.
        std::size_t end = at;
        while (end < text.size() && text[end] != delimiter_ && text[end] != '"' &&
               !IsRowEnd(text[end])) {
          ++end;
        }
        fields.back().append(text.substr(at, end - at));
        at = end;
        if (at == text.size()) break;
        if (text[at] == '"') {
          problem = "a quote inside a field that is not quoted";
          state = State::kSkipping;
          break;
        }
        DropTrailingBlanks(fields.back());
        if (text[at] == delimiter_) {
          fields.emplace_back();
          state = State::kFieldStart;
          ++at;
        } else {
          row_ended = true;
        }
        break;
      }
      case State::kQuoted:
        if (c == '"') {
          state = State::kQuoteInQuoted;
        } else {
          if (c == '\r' || (c == '\n' && !last_was_cr)) ++line_;
          last_was_cr = c == '\r';
          fields.back().push_back(c);
        }
        ++at;
        break;
      case State::kQuoteInQuoted:
        if (c == '"') {  // "" stands for one quote
          fields.back().push_back(c);
          state = State::kQuoted;
          ++at;
          break;
        }
        state = State::kAfterQuote;
        [[fallthrough]];
      case State::kAfterQuote:
        if (IsBlank(c)) {
          ++at;
        } else if (c == delimiter_) {
          fields.emplace_back();
          state = State::kFieldStart;
          ++at;
        } else if (IsRowEnd(c)) {
          row_ended = true;
        } else {
          problem = "text after the closing quote of a field";
          state = State::kSkipping;
        }
        break;
      case State::kSkipping:
        if (IsRowEnd(c)) {
          row_ended = true;
        } else {
          ++at;
        }
        break;
    }
  }
  if (at > kLongestRow) {
    problem = TooLongRow();
    stopped_ = true;
    return true;
  }
  if (row_ended) {
    // A row ends at CR LF, LF or CR.
    after_cr_ = text[at] == '\r';
    ++at;
    ++line_;
  } else if (state == State::kQuoted) {
    problem = "a quoted field is never closed (opened on line " + std::to_string(quote_line) + ")";
  } else if (state == State::kUnquoted) {
    DropTrailingBlanks(fields.back());
  }
  input_.Consume(at);
  return true;
}

// What a header row that names no columns may be instead: the header of a
// file whose fields another character separates, as a spreadsheet saves a
// CSV in many languages. The hint that says so, or nothing.
std::string OtherDelimiterHint(const std::vector<std::string>& fields, char delimiter) {
  if (fields.size() != 1) return {};
  for (const auto& [other, named, option] :
       {std::tuple{';', "semicolons", "';'"}, std::tuple{'\t', "TABs", "tab"},
        std::tuple{',', "commas", "','"}}) {
    if (other == delimiter) continue;
    std::vector<std::string> split(1);
    for (const char c : fields[0]) {
      if (c == other) {
        split.emplace_back();
      } else if (c != ' ') {
        split.back() += c;
      }
    }
    if (HeaderColumns(split) != 0) {
      const std::string said = std::string("the header row is separated by ") + named;
      if (delimiter != ',') return said + "; use --delimiter " + option;
      return said + "; save the file with commas, or use --delimiter " + option;
    }
  }
  return {};
}

class CsvRecords final : public RecordReader {
 public:
  CsvRecords(ByteSource source, const ReadOptions& options)
      : rows_(std::move(source), options.delimiter),
        exact_(options.exact),
        delimiter_(options.delimiter) {}

  bool ReadRow(ParsedRecords& row) override {
    row.records.clear();
    row.problems.clear();
    if (stopped_) return false;
    if (!header_seen_ && rows_.IsZipArchive()) return Stop(WorkbookGivenAsText(), row);
    for (;;) {
      if (!rows_.Next(fields_, problem_)) {
        if (header_seen_) return false;
        header_seen_ = true;
        row.problems.push_back({1, "no header row " + std::string(kHeader)});
        return true;
      }
      const std::size_t line = rows_.row_line();
      if (!problem_.empty()) {
        header_seen_ = true;
        row.problems.push_back({line, problem_});
        return true;
      }
      if (fields_.size() == 1 && fields_[0].empty()) continue;  // an empty line
      if (!header_seen_) {
        header_seen_ = true;
        columns_ = HeaderColumns(fields_);
        if (columns_ != 0) continue;
        // Every row would then be bad the same way: one line says why.
        if (std::string hint = OtherDelimiterHint(fields_, delimiter_); !hint.empty()) {
          return Stop({0, std::move(hint), ProblemKind::kWholeInput}, row);
        }
        columns_ = 2;
        row.problems.push_back({line, "the first row must be the header " + std::string(kHeader) +
                                          " or " + std::string(kHeaderWithoutNotes)});
      } else if (fields_.size() != columns_) {
        row.problems.push_back(
            {line, "expected " + std::to_string(columns_) + " fields (" +
                       std::string(columns_ == 3 ? kHeader : kHeaderWithoutNotes) + "), found " +
                       std::to_string(fields_.size())});
      } else {
        for (std::string& field : fields_) DropOneApostrophe(field);
        AcceptRecord(fields_[0], fields_[1], line, row,
                     columns_ == 3 ? std::string_view(fields_[2]) : std::string_view(), exact_);
      }
      return true;
    }
  }

 private:
  bool Stop(InputProblem problem, ParsedRecords& row) {
    stopped_ = true;
    row.problems.push_back(std::move(problem));
    return true;
  }

  CsvRows rows_;
  bool exact_;
  char delimiter_ = ',';
  std::vector<std::string> fields_;
  std::string problem_;
  bool header_seen_ = false;
  bool stopped_ = false;
  std::size_t columns_ = 2;  // as the header says
};

bool NeedsQuotes(std::string_view field) noexcept {
  return field.find_first_of(",\"\r\n") != std::string_view::npos ||
         (!field.empty() && (field.front() == ' ' || field.back() == ' '));
}

void AppendField(std::string_view cp437, std::string& out) {
  std::string utf8;
  if (RunByASpreadsheet(cp437)) utf8 += '\'';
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

std::unique_ptr<RecordReader> CsvReader(ByteSource source, const ReadOptions& options) {
  return std::make_unique<CsvRecords>(std::move(source), options);
}

ParsedRecords ParseCsv(std::string_view text, const ReadOptions& options) {
  CsvRecords reader(TextSource(text), options);
  return ReadAll(reader);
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
