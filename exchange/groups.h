#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "exchange/records.h"

namespace fil {

// The readable groups text, one statement per line, blanks between tube
// numbers, "#" starting a comment:
//   A = B = C    interchangeable: each is recorded as a substitute for each
//                other one, in both directions
//   A > B C      one way: B and C can stand in for A
//   A > B  # why the note of each record the line makes
// A comment on a line of its own stays a comment. The records come out in
// the order the statements give them; a tube is never recorded as its own
// substitute.
// A "=" line names at most kLargestGroup tube numbers.
inline constexpr std::size_t kLargestGroup = 256;
std::unique_ptr<RecordReader> GroupsReader(ByteSource source);
ParsedRecords ParseGroups(std::string_view text);

// True when a tube number or substitute can stand in the groups text: not
// empty, and without blanks, "#", "=" or ">".
bool FitsGroups(std::string_view cp437) noexcept;

// "A = B = C ...", then "  # NOTE" when there is a note, and a line end.
void AppendGroupsSet(const std::vector<std::string_view>& names, std::string_view note,
                     std::string& out);

// "TUBE > SUB SUB ...", then "  # NOTE" when there is a note, and a line end.
void AppendGroupsLine(std::string_view tube, const std::vector<std::string>& substitutes,
                      std::string_view note, std::string& out);

}  // namespace fil
