#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace fil {

// Letter case as the command line treats it. A shell user types a tube
// number as it is printed on the tube, in either case, so the subcommands
// find it regardless of case; what they write is what the menu writes for a
// plainly typed name, so that the menu finds it too.

namespace letter_case_detail {
// Each code-page-437 byte in upper case: a-z, and the accented and Greek
// letters of which the code page holds both forms (ü Ü, é É, ä Ä, å Å, ç Ç,
// æ Æ, ö Ö, ñ Ñ, σ Σ, φ Φ). Every other byte stands for itself.
inline constexpr std::array<std::uint8_t, 256> kUpper = [] {
  std::array<std::uint8_t, 256> upper{};
  for (std::size_t b = 0; b < upper.size(); ++b) upper[b] = static_cast<std::uint8_t>(b);
  for (std::size_t b = 'a'; b <= 'z'; ++b) upper[b] = static_cast<std::uint8_t>(b - 'a' + 'A');
  constexpr std::uint8_t kPairs[][2] = {{129, 154}, {130, 144}, {132, 142}, {134, 143}, {135, 128},
                                        {145, 146}, {148, 153}, {164, 165}, {229, 228}, {237, 232}};
  for (const auto& pair : kPairs) upper[pair[0]] = pair[1];
  return upper;
}();
}  // namespace letter_case_detail

inline char UpperCaseOf(char c) noexcept {
  return static_cast<char>(letter_case_detail::kUpper[static_cast<std::uint8_t>(c)]);
}

// `text` with every letter in upper case: the form in which two names that
// differ only in case are equal.
std::string CaseFolded(std::string_view text);

// Whether two names are the same regardless of letter case.
bool SameLetters(std::string_view a, std::string_view b) noexcept;

// Whether a record's key field belongs to a tube number regardless of letter
// case: `folded_key` is the key form of the number, case-folded. As with the
// exact match, a key field shorter than ten characters never belongs.
bool KeyMatchesAnyCase(std::string_view key_field, std::string_view folded_key) noexcept;

// A tube number or substitute as add and import store it: a-z in upper case,
// as the menu's Caps Lock delivers a plainly typed name. Other letters stay:
// the menu takes them as typed.
std::string StoredForm(std::string_view typed);
// The same, in place, for records that stream through an import.
void MakeStoredForm(std::string& text) noexcept;

// Whether `text` holds a letter a-z, which the menu's prompts deliver only
// when it is typed with Shift.
bool HoldsLowerCaseLetter(std::string_view text) noexcept;

}  // namespace fil
