#include "store/letter_case.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "store/queries.h"
#include "tests/support/temp_dir.h"

namespace fil {
namespace {

// A name is typed as printed on the tube, in whatever case; the look-ups
// find the records of either case, accented letters of the code page too,
// but never a letter for another one.
TEST(LetterCaseTest, ALookUpFindsANameInEitherCase) {
  testing::TempDir dir(true);
  // ÜBER and çA stored upper and lower; â and @ stand for themselves.
  testing::WriteFile(dir.PathOf("tube.dat"),
                     "12AX7     ECC83\r\n12ax7     5751\r\n\x9A"
                     "BER      ONE\r\n"
                     "\x87"
                     "a        TWO\r\n\x83         THREE\r\n@         FOUR\r\n");
  const auto substitutes_of = [](std::string_view typed) {
    std::string found;
    ListSubstitutes(PadTubeNumber(typed), [&](std::string_view name, std::string_view) {
      found += std::string(name) + " ";
    });
    return found;
  };
  const struct {
    const char* typed;
    const char* found;
  } cases[] = {
      {"12ax7", "ECC83 5751 "},
      {"12AX7", "ECC83 5751 "},
      {"\x81"
       "ber",
       "ONE "},
      {"\x80"
       "A",
       "TWO "},
      {"A", ""},
      {"\x83", "THREE "},
      {"`", ""},
      {"@", "FOUR "},
      {"12AX", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(substitutes_of(c.typed), c.found) << c.typed;
  EXPECT_EQ(FindRecords(PadTubeNumber("\x81"
                                      "BER"),
                        "one"),
            std::vector<std::string>{"\x9A"
                                     "BER      ONE"});
}

TEST(LetterCaseTest, KeysMatchAnyCaseButOnlyWhole) {
  const std::string folded = CaseFolded("12ax7     ");
  EXPECT_TRUE(KeyMatchesAnyCase("12ax7     ", folded));
  EXPECT_TRUE(KeyMatchesAnyCase("12AX7     ", folded));
  EXPECT_FALSE(KeyMatchesAnyCase("12AX7A    ", folded));
  EXPECT_FALSE(KeyMatchesAnyCase("12AX7", folded));
}

TEST(LetterCaseTest, StoredFormRaisesOnlyWhatCapsLockRaises) {
  // The menu's Caps Lock turns a-z into A-Z and leaves é as typed: a name
  // stored this way is found at the menu typed plainly.
  EXPECT_EQ(StoredForm("12ax7 \x82x-Y"), "12AX7 \x82X-Y");
  // Both ends of the alphabet, and the characters just past them.
  EXPECT_EQ(StoredForm("ez81 6bz6 a@`{["), "EZ81 6BZ6 A@`{[");
  EXPECT_TRUE(HoldsLowerCaseLetter("6l6"));
  EXPECT_FALSE(HoldsLowerCaseLetter("6L6 \x82\x94"));
}

}  // namespace
}  // namespace fil
