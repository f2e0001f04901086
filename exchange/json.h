#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "store/operations.h"

namespace fil {

// The command line's answers as JSON, one document each, ended by a line
// end. Names come in as code-page-437 bytes and go out as UTF-8, as in CSV.

// {"tube":T,"substitutes":[{"name":S,"two_way":B},...]}: "two_way" is true
// where the file also holds the record the other way round, and "note":N
// follows for a record that has a note.
std::string LookupJson(std::string_view tube, const std::vector<FoundName>& substitutes);
// {"substitute":S,"tubes":[{"name":T,"two_way":B},...]}, notes likewise.
std::string ReverseJson(std::string_view substitute, const std::vector<FoundName>& tubes);
// {"pattern":P,"matches":[N,...]}, and "truncated":true after the matches
// when more names matched than it lists.
std::string SearchJson(std::string_view pattern, const std::vector<std::string>& matches,
                       bool truncated = false);

// {"error":M}: why a question could not be answered. `message` is UTF-8;
// bytes that are not become U+FFFD, since it may quote what was asked.
std::string ErrorJson(std::string_view message);

// The export: an array of {"tube":T,"substitute":S} in file order, with
// "note":N for a record that has one, one record a line, written piece by
// piece so that no file is held whole.
class JsonRecordArray {
 public:
  void Append(std::string_view tube, std::string_view substitute, std::string_view note,
              std::string& out);
  // Closes the array; an export of no record is "[]".
  void End(std::string& out) const;

 private:
  bool empty_ = true;
};

}  // namespace fil
