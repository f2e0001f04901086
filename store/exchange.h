#pragma once

#include <functional>
#include <string_view>
#include <vector>

#include "store/exchange_records.h"

namespace fil {

enum class ExchangeFormat { kCsv, kGroups };

// Where exported text goes, piece by piece.
using TextSink = std::function<void(std::string_view)>;

// Writes every record of "tube.dat" in `format`. CSV takes every record as it
// is. The groups text gathers the records of each tube number on one line, in
// the order the tube numbers first appear; records it cannot hold are
// returned, by their line in "tube.dat", and then nothing is written.
std::vector<InputProblem> ExportRecords(ExchangeFormat format, const TextSink& sink);

struct ImportCounts {
  long long added = 0;
  long long already_there = 0;
  long long bad_rows = 0;
};

enum class ImportEnd {
  kImported,          // the new records are in "tube.dat" (none, if all were there)
  kBadRows,           // the input had bad rows: nothing was imported
  kStopped,           // asked to stop before the end: nothing was imported
  kChangedMeanwhile,  // "tube.dat" was changed by somebody else: nothing was imported
};

struct ImportResult {
  ImportEnd end = ImportEnd::kImported;
  ImportCounts counts;
};

using ProblemSink = std::function<void(const InputProblem&)>;
// Asked now and then while the input is read: true ends the import.
using StopRequest = std::function<bool()>;

// Adds the records of `input` that "tube.dat" does not hold yet, in their
// order and each once, all in one step: the new file is built as the work
// file while the input streams in (the old data as it is, the new records,
// then whatever stood behind a Ctrl-Z) and replaces the old one at once, so
// that at every moment "tube.dat" is the old file or the new one. A bad row
// goes to `report` and lets nothing in; memory does not grow with the input
// beyond an index of the records. The caller holds the folder lock.
ImportResult ImportRecords(RecordReader& input, const ProblemSink& report,
                           const StopRequest& stop_requested);

}  // namespace fil
