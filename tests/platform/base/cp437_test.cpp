#include "platform/base/cp437.h"

#include <gtest/gtest.h>

namespace fil {
namespace {

TEST(Cp437, ShowsTheScreensShadeAndBlockGlyphs) {
  const std::pair<std::uint8_t, char32_t> cases[] = {{176, U'░'}, {177, U'▒'}, {178, U'▓'},
                                                     {219, U'█'}, {0, U' '},   {1, U'☺'},
                                                     {31, U'▼'},  {127, U'⌂'}, {255, U'\u00A0'}};
  for (const auto& [byte, ch] : cases) {
    EXPECT_EQ(Cp437ToUnicode(byte), ch) << int{byte};
  }
}

TEST(Cp437, EveryByteFrom32UpComesBackFromWhatItShows) {
  for (int byte = 32; byte <= 255; ++byte) {
    const auto back = UnicodeToCp437(Cp437ToUnicode(static_cast<std::uint8_t>(byte)));
    ASSERT_TRUE(back.has_value()) << byte;
    EXPECT_EQ(*back, byte);
  }
}

TEST(Cp437, TypedPicturesAndControlsNeverBecomeControlKeys) {
  for (int byte = 1; byte <= 31; ++byte) {
    EXPECT_FALSE(UnicodeToCp437(Cp437ToUnicode(static_cast<std::uint8_t>(byte))).has_value())
        << byte;
    EXPECT_FALSE(UnicodeToCp437(static_cast<char32_t>(byte)).has_value()) << byte;
  }
  EXPECT_FALSE(UnicodeToCp437(U'\x7F').has_value());
  EXPECT_FALSE(UnicodeToCp437(U'€').has_value());
}

}  // namespace
}  // namespace fil
