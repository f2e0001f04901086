#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace fil {

// A record as the exchange formats carry it: code-page-437 bytes, the tube
// number without the blanks that pad it to a key.
struct ExchangedRecord {
  std::string tube;
  std::string substitute;
};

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
// LF or a Ctrl-Z, which would end the record early.
void AcceptRecord(std::string_view tube_utf8, std::string_view substitute_utf8, std::size_t line,
                  ParsedRecords& parsed);

// A tube number as written out: the key without its padding blanks.
std::string_view TubeOfKey(std::string_view key_field) noexcept;

}  // namespace fil
