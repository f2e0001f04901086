#include "store/text_encoding.h"

#include <cstdint>

#include "platform/console/cp437.h"

namespace fil {
namespace {

// The code point that starts at text[at], and how many bytes it took; 0 bytes
// for anything that is not well-formed UTF-8 (overlong forms, surrogates and
// values past U+10FFFF included).
std::size_t NextCodePoint(std::string_view text, std::size_t at, char32_t& ch) noexcept {
  const auto lead = static_cast<std::uint8_t>(text[at]);
  std::size_t length;
  std::uint32_t value;
  std::uint32_t minimum;
  if (lead < 0x80) {
    ch = lead;
    return 1;
  } else if ((lead & 0xE0) == 0xC0) {
    length = 2, value = lead & 0x1Fu, minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, value = lead & 0x0Fu, minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, value = lead & 0x07u, minimum = 0x10000;
  } else {
    return 0;
  }
  if (text.size() - at < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<std::uint8_t>(text[at + i]);
    if ((next & 0xC0) != 0x80) return 0;
    value = value << 6 | (next & 0x3Fu);
  }
  if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  ch = static_cast<char32_t>(value);
  return length;
}

}  // namespace

void AppendAsUtf8(std::string_view cp437, std::string& out) {
  for (const char c : cp437) {
    const auto byte = static_cast<std::uint8_t>(c);
    if (byte < 0x80) {
      out.push_back(c);
    } else {
      AppendUtf8(Cp437ToUnicode(byte), out);
    }
  }
}

Decoding DecodeUtf8(std::string_view utf8, std::string& out) {
  out.clear();
  std::size_t at = 0;
  while (at < utf8.size()) {
    char32_t ch = 0;
    const std::size_t length = NextCodePoint(utf8, at, ch);
    if (length == 0) return Decoding::kNotUtf8;
    at += length;
    if (ch < 0x80) {
      out.push_back(static_cast<char>(ch));
      continue;
    }
    const std::optional<std::uint8_t> byte = UnicodeToCp437(ch);
    if (!byte) return Decoding::kOutsideCodePage;
    out.push_back(static_cast<char>(*byte));
  }
  return Decoding::kOk;
}

const char* DecodingReason(Decoding decoding) noexcept {
  switch (decoding) {
    case Decoding::kOk:
      break;
    case Decoding::kNotUtf8:
      return "not valid UTF-8";
    case Decoding::kOutsideCodePage:
      return "a character outside code page 437";
  }
  return "";
}

}  // namespace fil
