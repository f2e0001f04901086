#pragma once

#include <cstdint>

namespace fil {

// The console's colours in one byte, as the PC text screen keeps them:
// foreground in bits 0-3, background in bits 4-6, blink in bit 7.
using TextAttribute = std::uint8_t;

// The sixteen PC text colours.
enum Color : int {
  kBlack = 0,
  kBlue = 1,
  kGreen = 2,
  kCyan = 3,
  kRed = 4,
  kMagenta = 5,
  kBrown = 6,
  kLightGrey = 7,
  kDarkGrey = 8,
  kLightBlue = 9,
  kLightGreen = 10,
  kLightCyan = 11,
  kLightRed = 12,
  kLightMagenta = 13,
  kYellow = 14,
  kWhite = 15,
  kBlink = 128,
};

constexpr int ForegroundOf(TextAttribute a) noexcept { return a & 0x0F; }
constexpr int BackgroundOf(TextAttribute a) noexcept { return (a >> 4) & 0x07; }
constexpr bool BlinksIn(TextAttribute a) noexcept { return (a & 0x80) != 0; }
constexpr TextAttribute MakeAttribute(int foreground, int background, bool blink = false) noexcept {
  return static_cast<TextAttribute>((foreground & 0x0F) | ((background & 0x07) << 4) |
                                    (blink ? 0x80 : 0));
}

}  // namespace fil
