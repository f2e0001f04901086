#include "platform/console/key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace fil {
namespace {

constexpr KeyCode kNone = kNoCharacter;

struct Case {
  const char* name;
  std::vector<std::string> chunks;  // as separate reads from the terminal
  bool then_timeout;
  std::vector<KeyCode> keys;
};

TEST(KeyDecoderTest, TurnsTerminalBytesIntoPcKeys) {
  const Case cases[] = {
      {"plain ASCII", {"aZ1 ~"}, false, {'a', 'Z', '1', ' ', '~'}},
      {"both backspaces", {"\x7f\x08"}, false, {8, 8}},
      {"Enter and control keys", {"\r\x01\x03\x04\x06\x13\x1a"}, false, {13, 1, 3, 4, 6, 19, 26}},
      {"UTF-8 letter", {"\xc3\xa9"}, false, {130}},
      {"UTF-8 shade", {"\xe2\x96\x91"}, false, {176}},
      {"no-break space", {"\xc2\xa0"}, false, {255}},
      {"emoji has no PC form",
       {"a\xf0\x9f\x98\x80"
        "b"},
       false,
       {'a', 'b'}},
      {"picture never becomes a control key", {"\xe2\x98\xba"}, false, {}},
      {"euro sign has no PC form", {"\xe2\x82\xac"}, false, {}},
      {"invalid UTF-8 dropped",
       {"\x80"
        "a\xc0\xaf"
        "b\xed\xa0\x80"
        "c\xf5\x80\x80\x80"
        "d"},
       false,
       {'a', 'b', 'c', 'd'}},
      {"cut-short UTF-8",
       {"\xc3"
        "a\xe2\x96"
        "b"},
       false,
       {'a', 'b'}},
      {"arrow", {"\x1b[Ax"}, false, {kNone, 'x'}},
      {"modified arrow", {"\x1b[1;5Cx"}, false, {kNone, 'x'}},
      {"function key", {"\x1b[15~x"}, false, {kNone, 'x'}},
      {"application keypad", {"\x1bOPx"}, false, {kNone, 'x'}},
      {"Linux console F1", {"\x1b[[Ax"}, false, {kNone, 'x'}},
      {"bracketed paste markers", {"\x1b[200~hi\x1b[201~"}, false, {'h', 'i'}},
      {"Alt+letter", {"\x1bxy"}, false, {kNone, 'y'}},
      {"Alt+UTF-8 letter", {"\x1b\xc3\xa9y"}, false, {kNone, 'y'}},
      {"lone Esc waits", {"\x1b"}, false, {}},
      {"lone Esc after the timeout", {"\x1b"}, true, {kKeyEsc}},
      {"Esc pressed twice", {"\x1b\x1b"}, true, {kKeyEsc, kKeyEsc}},
      {"Alt+[ after the timeout", {"\x1b["}, true, {kNone}},
      {"broken sequence then Esc", {"\x1b[1\x1b"}, true, {kKeyEsc}},
      {"sequence split across reads", {"\x1b", "[", "1;2", "D", "q"}, false, {kNone, 'q'}},
      {"UTF-8 split across reads", {"\xe2", "\x96", "\x92"}, false, {177}},
      {"paste marker split across reads", {"\x1b[20", "0~"}, false, {}},
      {"partial UTF-8 dropped at the timeout", {"\xe2\x96"}, true, {}},
  };
  for (const Case& c : cases) {
    KeyDecoder decoder;
    std::vector<KeyCode> keys;
    for (const std::string& chunk : c.chunks) decoder.Feed(chunk, keys);
    if (c.then_timeout) decoder.Timeout(keys);
    EXPECT_EQ(keys, c.keys) << c.name;
  }
}

TEST(KeyDecoderTest, TellsWhenAKeyIsHeldBack) {
  KeyDecoder decoder;
  std::vector<KeyCode> keys;
  decoder.Feed("\x1b", keys);
  EXPECT_TRUE(decoder.Pending());
  decoder.Feed("[A", keys);
  EXPECT_FALSE(decoder.Pending());
  decoder.Feed("\xc3", keys);
  EXPECT_TRUE(decoder.Pending());
  decoder.Timeout(keys);
  EXPECT_FALSE(decoder.Pending());
  EXPECT_EQ(keys, std::vector<KeyCode>{kNone});
}

TEST(KeyDecoderTest, ResetForgetsAHeldSequence) {
  KeyDecoder decoder;
  std::vector<KeyCode> keys;
  decoder.Feed("\x1b[1", keys);
  decoder.Reset();
  decoder.Feed("A", keys);
  EXPECT_EQ(keys, std::vector<KeyCode>{'A'});
}

}  // namespace
}  // namespace fil
