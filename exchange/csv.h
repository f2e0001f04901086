#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "exchange/records.h"

namespace fil {

// CSV as RFC 4180 has it, with the header row "tube,substitute,note"; an
// empty note is no note. Reading also takes the header "tube,substitute" and
// rows of two fields, the header in any case and with blanks around its
// names, LF or CR row ends, a UTF-8 byte-order mark and quoted fields;
// blanks around a field are dropped, blanks inside quotes kept; an empty
// line holds no row. Every row is checked and every bad one reported.
std::unique_ptr<RecordReader> CsvReader(ByteSource source);
ParsedRecords ParseCsv(std::string_view text);

// The header row and one row per record, each ended by CR LF, in UTF-8.
// A field is quoted when it holds a comma, a quote or a line break, or
// begins or ends with a blank that a spreadsheet might otherwise trim.
void AppendCsvHeader(std::string& out);
void AppendCsvRow(std::string_view tube, std::string_view substitute, std::string_view note,
                  std::string& out);

}  // namespace fil
