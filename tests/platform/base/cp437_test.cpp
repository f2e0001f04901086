#include "platform/base/cp437.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/visible_bytes.h"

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

using testing::Visible;

TEST(DecodeUtf8, WellFormedTextBecomesCodePageBytes) {
  const struct {
    std::string utf8;
    std::string cp437;
  } cases[] = {
      {"", ""},
      {"6L6 5881", "6L6 5881"},
      {std::string("\x00\x01\x1F\x7F", 4), std::string("\x00\x01\x1F\x7F", 4)},  // ASCII stays
      {"\xC3\xA9", "\x82"},                                                      // é, two bytes
      {"\xC3\x84\xC3\x9F", "\x8E\xE1"},                                          // Ä ß
      {"\xE2\x96\x91\xE2\x96\x88", "\xB0\xDB"},  // ░ █, three bytes
      {"\xC2\xA0", "\xFF"},                      // no-break space
      {"\xCE\xA9\xE2\x88\x9A", "\xEA\xFB"},      // Ω √
      {"\xE2\x8C\x82", "\x7F"},                  // ⌂, the house of 127
  };
  for (const auto& c : cases) {
    std::string out = "left over";
    EXPECT_EQ(DecodeUtf8(c.utf8, out), Decoding::kOk) << Visible(c.utf8);
    EXPECT_EQ(Visible(out), Visible(c.cp437)) << Visible(c.utf8);
  }
}

TEST(DecodeUtf8, RefusesWhatIsNotUtf8OrNotInTheCodePage) {
  const struct {
    std::string utf8;
    Decoding result;
  } cases[] = {
      {"\x80", Decoding::kNotUtf8},                  // a continuation byte first
      {"a\xC3", Decoding::kNotUtf8},                 // cut short at the end
      {"\xE2\x96", Decoding::kNotUtf8},              // cut short, three bytes
      {"\xC3\x28", Decoding::kNotUtf8},              // a second byte that does not continue
      {"\xC0\xAF", Decoding::kNotUtf8},              // overlong, two bytes
      {"\xE0\x80\xAF", Decoding::kNotUtf8},          // overlong, three bytes
      {"\xF0\x80\x80\xAF", Decoding::kNotUtf8},      // overlong, four bytes
      {"\xED\xA0\x80", Decoding::kNotUtf8},          // a surrogate
      {"\xF4\x90\x80\x80", Decoding::kNotUtf8},      // past U+10FFFF
      {"\xF8\x88\x80\x80\x80", Decoding::kNotUtf8},  // a five-byte form
      {"\xFF", Decoding::kNotUtf8},
      {"\xE2\x82\xAC", Decoding::kOutsideCodePage},               // €
      {"\xF0\x9F\x98\x80", Decoding::kOutsideCodePage},           // an emoji, four bytes
      {"\xE2\x98\xBA", Decoding::kOutsideCodePage},               // ☺: the picture of byte 1
      {"ok \xE2\x82\xAC then \xFF", Decoding::kOutsideCodePage},  // the first fault counts
  };
  for (const auto& c : cases) {
    std::string out;
    EXPECT_EQ(DecodeUtf8(c.utf8, out), c.result) << Visible(c.utf8);
  }
  EXPECT_STREQ(DecodingReason(Decoding::kNotUtf8), "not valid UTF-8");
  EXPECT_STREQ(DecodingReason(Decoding::kOutsideCodePage), "a character outside code page 437");
}

// Every byte but the pictures of the controls goes out and comes back the same.
TEST(DecodeUtf8, EveryByteComesBackFromItsUtf8) {
  for (int byte = 0; byte < 256; ++byte) {
    const std::string cp437(1, static_cast<char>(byte));
    std::string utf8;
    AppendAsUtf8(cp437, utf8);
    std::string back;
    ASSERT_EQ(DecodeUtf8(utf8, back), Decoding::kOk) << byte;
    EXPECT_EQ(back, cp437) << byte;
  }
}

}  // namespace
}  // namespace fil
