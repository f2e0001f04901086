#pragma once

#include <cstdio>
#include <string>
#include <string_view>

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

}  // namespace fil::testing
