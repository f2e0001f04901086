#pragma once

namespace fil {

// The bytes that shape DOS text: CR ends a line, one LF directly after it
// belongs to that line end, and the first Ctrl-Z ends the readable data.
inline constexpr char kCarriageReturn = '\r';
inline constexpr char kLineFeed = '\n';
inline constexpr char kEndOfData = '\x1A';
inline constexpr char kLineEnd[] = "\r\n";

}  // namespace fil
