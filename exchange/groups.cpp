#include "exchange/groups.h"

#include "platform/base/cp437.h"
#include "platform/base/text_bytes.h"
#include "store/substitution_file.h"

namespace fil {
namespace {

constexpr std::string_view kBlanks = " \t";

std::vector<std::string_view> Words(std::string_view text) {
  std::vector<std::string_view> words;
  for (;;) {
    const std::size_t begin = text.find_first_not_of(kBlanks);
    if (begin == std::string_view::npos) return words;
    text.remove_prefix(begin);
    const std::size_t end = std::min(text.find_first_of(kBlanks), text.size());
    words.push_back(text.substr(0, end));
    text.remove_prefix(end);
  }
}

// Statements are checked on the raw UTF-8 text, the words translated when
// they become records.
std::string ParseStatement(std::string_view statement, std::string_view note, std::size_t line,
                           ParsedRecords& parsed) {
  const auto add = [&](std::string_view tube, std::string_view substitute) {
    if (tube != substitute) AcceptRecord(tube, substitute, line, parsed, note);
  };
  if (statement.find('>') != std::string_view::npos) {
    const std::vector<std::string_view> sides = Split(statement, '>');
    if (sides.size() != 2 || statement.find('=') != std::string_view::npos) {
      return "a one-way line is TUBE > SUBSTITUTE ...";
    }
    const std::vector<std::string_view> tube = Words(sides[0]);
    const std::vector<std::string_view> substitutes = Words(sides[1]);
    if (tube.size() != 1 || substitutes.empty()) return "a one-way line is TUBE > SUBSTITUTE ...";
    for (const std::string_view substitute : substitutes) add(tube[0], substitute);
    return {};
  }
  std::vector<std::string_view> group;
  for (const std::string_view part : Split(statement, '=')) {
    const std::vector<std::string_view> words = Words(part);
    if (words.size() != 1) return "a group is TUBE = TUBE = ..., one tube number between signs";
    group.push_back(words[0]);
  }
  if (group.size() < 2) return "expected TUBE = TUBE ... or TUBE > SUBSTITUTE ...";
  // A group of n names makes n * (n - 1) records, all held while its line is
  // read: a row's memory stays bounded only with the group.
  if (group.size() > kLargestGroup) {
    return "a group of more than " + std::to_string(kLargestGroup) + " tube numbers";
  }
  for (const std::string_view tube : group) {
    for (const std::string_view substitute : group) add(tube, substitute);
  }
  return {};
}

// The statements of a streamed input, one line in memory at a time.
class GroupsLines final : public RecordReader {
 public:
  explicit GroupsLines(ByteSource source) : input_(std::move(source)) {
    input_.SkipByteOrderMark();
  }

  bool ReadRow(ParsedRecords& row) override {
    row.records.clear();
    row.problems.clear();
    if (!stopped_ && line_ == 0 && input_.Buffered(kZipSignature.size()) &&
        input_.Unread().starts_with(kZipSignature)) {
      stopped_ = true;
      row.problems.push_back(WorkbookGivenAsText());
      return true;
    }
    for (;;) {
      if (stopped_) return false;
      std::string_view text = input_.Unread();
      std::size_t end = text.find('\n');
      while (end == std::string_view::npos && text.size() <= kLongestRow && input_.ReadMore()) {
        text = input_.Unread();
        end = text.find('\n');
      }
      // A read that found the end may still have moved the unread bytes.
      text = input_.Unread();
      end = text.find('\n');
      if (text.empty()) return false;
      ++line_;
      if (std::min(end, text.size()) > kLongestRow) {
        row.problems.push_back({line_, TooLongRow()});
        stopped_ = true;
        return true;
      }
      std::string_view statement = text.substr(0, end);
      if (statement.ends_with('\r')) statement.remove_suffix(1);
      const std::size_t comment = statement.find('#');
      const std::string_view note =
          comment == std::string_view::npos ? std::string_view() : statement.substr(comment + 1);
      statement = statement.substr(0, comment);
      const bool blank = statement.find_first_not_of(kBlanks) == std::string_view::npos;
      if (!blank) {
        if (std::string problem = ParseStatement(statement, note, line_, row); !problem.empty()) {
          row.problems.push_back({line_, std::move(problem)});
        }
      }
      input_.Consume(end == std::string_view::npos ? text.size() : end + 1);
      if (!blank) return true;
    }
  }

 private:
  InputBuffer input_;
  std::size_t line_ = 0;
  bool stopped_ = false;
};

}  // namespace

std::unique_ptr<RecordReader> GroupsReader(ByteSource source) {
  return std::make_unique<GroupsLines>(std::move(source));
}

ParsedRecords ParseGroups(std::string_view text) {
  GroupsLines reader(TextSource(text));
  return ReadAll(reader);
}

bool FitsGroups(std::string_view cp437) noexcept {
  return !cp437.empty() && cp437.find_first_of(" \t#=>") == std::string_view::npos;
}

namespace {

void AppendNoteAndLineEnd(std::string_view note, std::string& out) {
  if (!note.empty()) {
    out += "  # ";
    AppendAsUtf8(note, out);
  }
  out += '\n';
}

}  // namespace

void AppendGroupsSet(const std::vector<std::string_view>& names, std::string_view note,
                     std::string& out) {
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += " = ";
    AppendAsUtf8(names[i], out);
  }
  AppendNoteAndLineEnd(note, out);
}

void AppendGroupsLine(std::string_view tube, const std::vector<std::string>& substitutes,
                      std::string_view note, std::string& out) {
  AppendAsUtf8(tube, out);
  out += " >";
  for (const std::string& substitute : substitutes) {
    out += ' ';
    AppendAsUtf8(substitute, out);
  }
  AppendNoteAndLineEnd(note, out);
}

}  // namespace fil
