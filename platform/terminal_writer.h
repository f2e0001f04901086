#pragma once

#include <string>

#include "platform/screen.h"

namespace fil {

// The escape sequences of one terminal, read from terminfo, with ECMA-48
// defaults where terminfo has nothing.
struct TerminalCapabilities {
  int colors = 8;              // 8: bright foregrounds become bold
  bool utf8 = true;            // glyphs as UTF-8; otherwise as their ASCII look-alikes
  std::string enter_ca;        // smcup: alternate screen
  std::string exit_ca;         // rmcup
  std::string clear;           // clear
  std::string sgr0;            // reset attributes
  std::string cursor_visible;  // cnorm
  std::string cursor_invisible;  // civis
  // cup, setaf, setab, bold and blink are formatted by the writer itself.
  std::string cup_format;      // terminfo cup string, used with tiparm-style %p1 %p2
  std::string setaf_format;
  std::string setab_format;
  std::string bold;
  std::string blink;
};

// Mirrors the cell screen onto a terminal: remembers the frame it last sent
// and emits only the cells that changed, with as few colour changes and cursor
// moves as it can. Pure: it produces bytes and does no I/O.
class TerminalWriter {
 public:
  explicit TerminalWriter(TerminalCapabilities caps);

  // The terminal's size; a change forces a full repaint. On a terminal smaller
  // than 80x25 what fits is shown, with a notice on its last row.
  void Resize(int columns, int rows);
  // Forgets the last frame: the next Render repaints everything.
  void Invalidate() noexcept;
  // Appends to `out` the bytes that bring the terminal to `screen`.
  void Render(const Screen& screen, std::string& out);

  const TerminalCapabilities& caps() const noexcept { return caps_; }
};

}  // namespace fil
