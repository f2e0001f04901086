#include "store/letter_case.h"

#include <gtest/gtest.h>

#include <string>

namespace fil {
namespace {

TEST(LetterCaseTest, LettersOfBothCasesAreOneLetter) {
  struct Case {
    std::string a, b;
    bool same;
  };
  const Case cases[] = {
      {"12AX7", "12ax7", true},
      {"12Ax7", "12aX7", true},
      {"azAZ09-", "AZaz09-", true},
      // ü Ü, é É, ä Ä, å Å, ç Ç, æ Æ, ö Ö, ñ Ñ, σ Σ, φ Φ
      {"\x81\x82\x84\x86\x87\x91\x94\xA4\xE5\xED", "\x9A\x90\x8E\x8F\x80\x92\x99\xA5\xE4\xE8",
       true},
      // â, ß and µ have no other case in the code page; @ and ` are not letters.
      {"\x83", "A", false},
      {"\xE1", "SS", false},
      {"\xE6", "M", false},
      {"@", "`", false},
      {"12AX7", "12AX7 ", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SameLetters(c.a, c.b), c.same) << c.a << " " << c.b;
    EXPECT_EQ(CaseFolded(c.a) == CaseFolded(c.b), c.same) << c.a << " " << c.b;
  }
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
  EXPECT_TRUE(HoldsLowerCaseLetter("6l6"));
  EXPECT_FALSE(HoldsLowerCaseLetter("6L6 \x82\x94"));
}

}  // namespace
}  // namespace fil
