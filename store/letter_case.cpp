#include "store/letter_case.h"

#include <algorithm>

#include "store/substitution_file.h"

namespace fil {

std::string CaseFolded(std::string_view text) {
  std::string folded(text);
  for (char& c : folded) c = UpperCaseOf(c);
  return folded;
}

bool SameLetters(std::string_view a, std::string_view b) noexcept {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](char x, char y) { return UpperCaseOf(x) == UpperCaseOf(y); });
}

bool KeyMatchesAnyCase(std::string_view key_field, std::string_view folded_key) noexcept {
  if (key_field.size() != kKeyLength || folded_key.size() != kKeyLength) return false;
  for (std::size_t i = 0; i < kKeyLength; ++i) {
    if (UpperCaseOf(key_field[i]) != folded_key[i]) return false;
  }
  return true;
}

std::string StoredForm(std::string_view typed) {
  std::string stored(typed);
  MakeStoredForm(stored);
  return stored;
}

void MakeStoredForm(std::string& text) noexcept {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
}

bool HoldsLowerCaseLetter(std::string_view text) noexcept {
  return std::any_of(text.begin(), text.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

}  // namespace fil
