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
// blanks around a field are dropped, blanks inside quotes kept (and then
// dropped around a name unless `options` keeps names exact); an empty line
// holds no row. One apostrophe at the start of a field is taken away, as
// export puts it there. Every row is checked and every bad one reported; a
// workbook, or a file whose header another separator splits, is refused as
// a whole in one problem.
std::unique_ptr<RecordReader> CsvReader(ByteSource source, const ReadOptions& options = {});
ParsedRecords ParseCsv(std::string_view text, const ReadOptions& options = {});

// The header row and one row per record, each ended by CR LF, in UTF-8.
// A field that a spreadsheet would run as a formula (it begins with =, +,
// -, @, a TAB or a CR), or that begins with an apostrophe, gets an
// apostrophe in front. A field is quoted when it holds a comma, a quote or
// a line break, or begins or ends with a blank that a spreadsheet might
// otherwise trim.
void AppendCsvHeader(std::string& out);
void AppendCsvRow(std::string_view tube, std::string_view substitute, std::string_view note,
                  std::string& out);

}  // namespace fil
