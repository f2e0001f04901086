#pragma once

#include <string>
#include <string_view>

#include "exchange/records.h"
#include "tests/support/visible_bytes.h"

namespace fil::testing {

// What a parser made of a text, one line per record ("TUBE > SUBSTITUTE",
// then "  # NOTE" if it has one)
// and per problem ("LINE: reason"), in the order it found them.
inline std::string ParsedText(const ParsedRecords& parsed) {
  std::string out;
  for (const ExchangedRecord& record : parsed.records) {
    out += Visible(record.tube) + " > " + Visible(record.substitute);
    if (!record.note.empty()) out += "  # " + Visible(record.note);
    out += "\n";
  }
  for (const InputProblem& problem : parsed.problems) {
    out += std::to_string(problem.line) + ": " + problem.reason + "\n";
  }
  return out;
}

}  // namespace fil::testing
