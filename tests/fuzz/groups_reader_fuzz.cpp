// The input bytes are a groups text to import. The reader must never fail on
// them, and whatever records it accepts must be records the cross-reference
// can hold and the groups text can write: no tube is its own substitute, and
// no name is empty or holds a blank, "#", "=" or ">". Written out again, one
// ">" line a record, and read back, they must come back the same, with no
// problem found.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "exchange/groups.h"
#include "platform/base/cp437.h"
#include "store/substitution_file.h"

namespace fil {
namespace {

void Require(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "groups reader: %s\n", what);
  std::abort();
}

}  // namespace
}  // namespace fil

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace fil;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const ParsedRecords parsed = ParseGroups(text);
  for (const InputProblem& problem : parsed.problems) {
    Require(
        (problem.line >= 1 || problem.kind == ProblemKind::kWholeInput) && !problem.reason.empty(),
        "a problem without line or reason");
  }
  std::string written;
  for (const ExchangedRecord& record : parsed.records) {
    Require(record.tube.size() <= kKeyLength, "a tube number longer than a key");
    Require(FitsGroups(record.tube) && FitsGroups(record.substitute),
            "a name the groups text cannot hold");
    Require(record.tube != record.substitute, "a tube as its own substitute");
    AppendGroupsLine(record.tube, {record.substitute}, record.note, written);
  }
  const ParsedRecords reread = ParseGroups(written);
  Require(reread.problems.empty(), "its own output does not read back cleanly");
  Require(reread.records.size() == parsed.records.size(), "records lost or gained on the way");
  for (std::size_t i = 0; i < reread.records.size(); ++i) {
    Require(reread.records[i].tube == parsed.records[i].tube &&
                reread.records[i].substitute == parsed.records[i].substitute &&
                reread.records[i].note == parsed.records[i].note,
            "a record changed on the way out and back");
  }
  return 0;
}
