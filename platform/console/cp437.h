#pragma once

#include <cstdint>
#include <optional>

namespace fil {

// The Unicode character that the PC shows for each code-page-437 byte.
// Bytes 1-31 are the PC's pictures (smileys, arrows, ...), 127 is the house
// and 0 and 255 show as blanks, so every byte has something visible.
char32_t Cp437ToUnicode(std::uint8_t byte) noexcept;

// The code-page-437 byte for a typed character, if the PC has it.
// Only bytes 32-255 are offered: a typed picture character must never turn
// into a control key.
std::optional<std::uint8_t> UnicodeToCp437(char32_t ch) noexcept;

}  // namespace fil
