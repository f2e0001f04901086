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
#include "tests/fuzz/reader_checks.h"

namespace fil {
namespace {

constexpr char kReader[] = "groups reader";

}  // namespace
}  // namespace fil

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace fil;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const ParsedRecords parsed = ParseGroups(text);
  RequireProblemsInPlace(parsed, kReader);
  std::string written;
  for (const ExchangedRecord& record : parsed.records) {
    Require(record.tube.size() <= kKeyLength, kReader, "a tube number longer than a key");
    Require(FitsGroups(record.tube) && FitsGroups(record.substitute), kReader,
            "a name the groups text cannot hold");
    Require(record.tube != record.substitute, kReader, "a tube as its own substitute");
    AppendGroupsLine(record.tube, {record.substitute}, record.note, written);
  }
  RequireReadBackTheSame(parsed, ParseGroups(written), kReader);
  return 0;
}
