#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "store/exchange_records.h"

namespace fil::testing {

// Bytes as a test expectation writes them: printable ASCII as it is, every
// other byte as \xNN, so that a code-page byte or a stray CR shows.
inline std::string Visible(std::string_view bytes) {
  std::string out;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F && byte != '\\') {
      out += c;
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      out += escaped;
    }
  }
  return out;
}

// What a parser made of a text, one line per record ("TUBE > SUBSTITUTE")
// and per problem ("LINE: reason"), in the order it found them.
inline std::string ParsedText(const ParsedRecords& parsed) {
  std::string out;
  for (const ExchangedRecord& record : parsed.records) {
    out += Visible(record.tube) + " > " + Visible(record.substitute) + "\n";
  }
  for (const InputProblem& problem : parsed.problems) {
    out += std::to_string(problem.line) + ": " + problem.reason + "\n";
  }
  return out;
}

}  // namespace fil::testing
