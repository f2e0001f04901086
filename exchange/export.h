#pragma once

#include <functional>
#include <string_view>
#include <vector>

#include "exchange/records.h"
#include "platform/base/progress.h"

namespace fil {

enum class ExchangeFormat { kCsv, kGroups, kJson, kXlsx };

// Where exported text goes, piece by piece.
using TextSink = std::function<void(std::string_view)>;

// Writes every record of "tube.dat", with its note, in `format`. CSV takes
// every record as it is. The groups text gathers the records of each tube
// number that share a note (or have none) on one line, in the order these
// first appear; records it cannot hold are returned, by their line in
// "tube.dat", and then nothing is written. JSON is an array of the records
// in file order. The workbook (XlsxWorkbook) holds every record as text; when
// one cannot be written it is returned by its line (0 when the workbook
// itself failed), and nothing is written.
// The workbook asks `stop_requested` now and then while it is built, and a
// yes ends the export with nothing written (and the workbook's scratch
// folder gone) and the problem "stopped". `progress`, when given, hears how
// far the reading of "tube.dat" has come.
std::vector<InputProblem> ExportRecords(ExchangeFormat format, const TextSink& sink,
                                        const StopRequest& stop_requested = {},
                                        Progress* progress = nullptr);

}  // namespace fil
