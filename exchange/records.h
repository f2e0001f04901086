#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "store/substitution_file.h"

namespace fil {

// A row of an input that cannot become a record, reported as FILE:LINE.
struct InputProblem {
  std::size_t line = 0;
  std::string reason;
};

struct ParsedRecords {
  std::vector<ExchangedRecord> records;
  std::vector<InputProblem> problems;
};

// Checks one tube number and substitute read as UTF-8 at `line` and keeps
// them as a record, or notes why they cannot be stored: the tube number must
// fit a key once its trailing blanks are gone, and neither may hold a CR, an
// LF or a Ctrl-Z, which would end the record early. A note, when there is
// one, is kept without the blanks around it and must be one a record can have.
void AcceptRecord(std::string_view tube_utf8, std::string_view substitute_utf8, std::size_t line,
                  ParsedRecords& parsed, std::string_view note_utf8 = {});

}  // namespace fil
