// The input bytes are a workbook to import: outside input, which may be a
// zip bomb, a huge table of shared strings or XML nested without end. The
// reader must never fail on it nor take more than its limits, set low here
// so that the fuzzer reaches them; whatever records it accepts must be
// records the cross-reference can hold, and every problem must have a line
// or refuse the workbook as a whole.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "exchange/xlsx.h"
#include "store/substitution_file.h"
#include "tests/fuzz/reader_checks.h"

namespace fil {
namespace {

constexpr char kReader[] = "workbook reader";

}  // namespace
}  // namespace fil

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace fil;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const XlsxLimits limits{
      .workbook_bytes = 1 << 20, .sheet_bytes = 4 << 20, .shared_strings_bytes = 1 << 20};
  const std::unique_ptr<RecordReader> reader = XlsxReader(TextSource(bytes), {}, limits);
  const ParsedRecords parsed = ReadAll(*reader);
  RequireProblemsInPlace(parsed, kReader);
  for (const ExchangedRecord& record : parsed.records) {
    Require(!record.tube.empty() && record.tube.size() <= kKeyLength, kReader,
            "a tube number the cross-reference cannot hold");
    Require(record.tube.find_first_of("\r\n\x1A ") == std::string::npos &&
                record.substitute.find_first_of("\r\n\x1A ") == std::string::npos,
            kReader, "a name with a line break or a blank");
  }
  return 0;
}
