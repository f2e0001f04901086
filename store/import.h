#pragma once

#include <vector>

#include "store/substitution_file.h"

namespace fil {

struct ImportCounts {
  long long added = 0;
  long long already_there = 0;
};

// Appends the records that "tube.dat" does not hold yet, in their order and
// each once, in one durable append. The caller holds the folder lock.
ImportCounts ImportRecords(const std::vector<ExchangedRecord>& records);

}  // namespace fil
