#pragma once

#include <string>
#include <string_view>

namespace fil {

// The cross-reference holds bytes of code page 437; the files it exchanges
// with other programs (CSV, the groups text) and the shell speak UTF-8.
// ASCII, control characters included, stays as it is, so that every byte
// but CR, LF and Ctrl-Z survives a trip out and back.

// Appends `cp437` to `out` as UTF-8.
void AppendAsUtf8(std::string_view cp437, std::string& out);

enum class Decoding { kOk, kNotUtf8, kOutsideCodePage };

// `utf8` as code-page-437 bytes, appended to `out` (cleared first).
Decoding DecodeUtf8(std::string_view utf8, std::string& out);

// The reason a decoding failed, for messages.
const char* DecodingReason(Decoding decoding) noexcept;

}  // namespace fil
