// The input bytes are a CSV file to import. The reader must never fail on
// them, and whatever records it accepts must be records the cross-reference
// can hold: a tube number of at most ten characters without trailing
// blanks, no CR, LF or Ctrl-Z in either field. Written out again as CSV and
// read back, those records must come back the same, with no problem found:
// what export writes, import takes.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "exchange/csv.h"
#include "store/substitution_file.h"
#include "tests/fuzz/reader_checks.h"

namespace fil {
namespace {

constexpr char kReader[] = "csv reader";

bool Storable(const ExchangedRecord& record) {
  const auto free_of_breaks = [](std::string_view text) {
    return text.find_first_of("\r\n\x1A") == std::string_view::npos;
  };
  return record.tube.size() <= kKeyLength && !record.tube.ends_with(' ') &&
         free_of_breaks(record.tube) && free_of_breaks(record.substitute);
}

}  // namespace
}  // namespace fil

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace fil;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const ParsedRecords parsed = ParseCsv(text);
  RequireProblemsInPlace(parsed, kReader);
  std::string written;
  AppendCsvHeader(written);
  for (const ExchangedRecord& record : parsed.records) {
    Require(Storable(record), kReader, "accepted a record the cross-reference cannot hold");
    AppendCsvRow(record.tube, record.substitute, record.note, written);
  }
  RequireReadBackTheSame(parsed, ParseCsv(written), kReader);
  return 0;
}
