#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace fil {

// The command line's answers as JSON, one document each, ended by a line
// end. Names come in as code-page-437 bytes and go out as UTF-8, as in CSV.

// {"tube":T,"substitutes":[{"name":S},...]}
std::string LookupJson(std::string_view tube, const std::vector<std::string>& substitutes);
// {"substitute":S,"tubes":[{"name":T},...]}
std::string ReverseJson(std::string_view substitute, const std::vector<std::string>& tubes);
// {"pattern":P,"matches":[N,...]}
std::string SearchJson(std::string_view pattern, const std::vector<std::string>& matches);

// The export: an array of {"tube":T,"substitute":S} in file order, one
// record a line, written piece by piece so that no file is held whole.
class JsonRecordArray {
 public:
  void Append(std::string_view tube, std::string_view substitute, std::string& out);
  // Closes the array; an export of no record is "[]".
  void End(std::string& out) const;

 private:
  bool empty_ = true;
};

}  // namespace fil
