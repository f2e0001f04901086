#pragma once

namespace fil {

// A key as the PC keyboard delivers it: its character code 0-255, or
// kNoCharacter for keys that have none (arrows, function keys, Alt+letter).
// Terminal bytes are translated by the back end: Backspace (127 or 8) arrives as 8,
// a lone Esc as 27, UTF-8 text as its code-page-437 byte.
using KeyCode = int;
inline constexpr KeyCode kNoCharacter = -1;

inline constexpr KeyCode kKeyCtrlA = 1;
inline constexpr KeyCode kKeyCtrlD = 4;
inline constexpr KeyCode kKeyCtrlF = 6;
inline constexpr KeyCode kKeyBackspace = 8;
inline constexpr KeyCode kKeyEnter = 13;
inline constexpr KeyCode kKeyCtrlS = 19;
inline constexpr KeyCode kKeyEsc = 27;

}  // namespace fil
