#pragma once

#include <vector>

#include "store/substitution_file.h"

namespace fil {

struct ImportCounts {
  long long added = 0;
  long long already_there = 0;
  long long notes = 0;  // records given their note
};

// Appends the records that "tube.dat" does not hold yet, in their order and
// each once, in one durable append, then gives each record that comes with a
// note that note, in place of any it had. The caller holds the folder lock.
ImportCounts ImportRecords(const std::vector<ExchangedRecord>& records);

}  // namespace fil
