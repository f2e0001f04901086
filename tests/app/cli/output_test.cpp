// What the command line's data looks like on a terminal.

#include "app/cli/output.h"

#include <gtest/gtest.h>

#include <string>

namespace fil {
namespace {

// Only the line ends of the exported formats, LF and CR LF, reach a
// terminal as themselves: every other control character would command it,
// so it shows as ^X, and a C1 control as M-^X.
TEST(ShownOnTerminal, ShowsEveryControlButTheLineEnds) {
  const struct {
    std::string data;
    std::string shown;
  } cases[] = {
      {"6L6,KT66\r\nEL34,6CA7\n", "6L6,KT66\r\nEL34,6CA7\n"},
      {"A\rB\r", "A^MB^M"},
      {"6\x7FL6", "6^?L6"},
      {"\x1B]0;X\a", "^[]0;X^G"},
      {"\x01\x1F", "^A^_"},
      {"\xC2\x9B"
       "2J \xC2\xA0",
       "M-^[2J \xC2\xA0"},
  };
  for (const auto& c : cases) EXPECT_EQ(ShownOnTerminal(c.data), c.shown) << c.data;
}

}  // namespace
}  // namespace fil
