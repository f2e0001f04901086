#include "tests/e2e/screen_capture.h"

#include <sstream>
#include <stdexcept>
#include <utility>

namespace fil::e2e {
namespace {

// ---------------------------------------------------------------- UTF-8

// Decodes one code point at `pos`; malformed bytes come out as U+FFFD one at a time.
char32_t DecodeUtf8(std::string_view text, std::size_t& pos) noexcept {
  const auto lead = static_cast<unsigned char>(text[pos++]);
  if (lead < 0x80) return lead;
  int extra = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : -1;
  if (extra < 0 || pos + static_cast<std::size_t>(extra) > text.size()) return U'\uFFFD';
  char32_t code = lead & (0x3F >> extra);
  for (int i = 0; i < extra; ++i) {
    const auto next = static_cast<unsigned char>(text[pos]);
    if ((next & 0xC0) != 0x80) return U'\uFFFD';
    code = (code << 6) | (next & 0x3F);
    ++pos;
  }
  return code;
}

void AppendUtf8(std::string& out, char32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// The ranges terminals draw two cells wide; the program's own glyphs are all narrow.
bool IsWide(char32_t c) noexcept {
  return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF && c != 0x303F) ||
         (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
         (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
         (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x1F300 && c <= 0x1FAFF) ||
         (c >= 0x20000 && c <= 0x3FFFD);
}

// ---------------------------------------------------------------- SGR

// ANSI numbers colours blue-green-red from bit 2 down, the PC red-green-blue.
constexpr int AnsiToPc(int ansi) noexcept {
  const int low = ansi & 7;
  const int swapped = (low & 2) | ((low & 1) << 2) | ((low & 4) >> 2);
  return (ansi & 8) | swapped;
}

int IndexedColour(int index) noexcept {
  return index >= 0 && index < 16 ? AnsiToPc(index) : kUnmappedColour;
}

// Parameters of one SGR sequence: groups split by ';', sub-parameters by ':'.
using SgrGroups = std::vector<std::vector<int>>;

SgrGroups SplitSgr(std::string_view params) {
  SgrGroups groups(1, std::vector<int>(1, 0));
  for (char c : params) {
    if (c == ';') {
      groups.emplace_back(1, 0);
    } else if (c == ':') {
      groups.back().push_back(0);
    } else if (c >= '0' && c <= '9') {
      int& value = groups.back().back();
      if (value < 100000) value = value * 10 + (c - '0');
    }
  }
  return groups;
}

// Reads an extended colour (38/48/58) starting at groups[i]; advances i past it.
int ExtendedColour(const SgrGroups& groups, std::size_t& i) {
  std::vector<int> parameters;
  if (groups[i].size() > 1) {
    parameters.assign(groups[i].begin() + 1, groups[i].end());
  } else {
    const std::size_t wanted =
        i + 1 < groups.size() && groups[i + 1].front() == 2 ? 4 : 2;  // 2;r;g;b or 5;n
    for (std::size_t k = 0; k < wanted && i + 1 < groups.size(); ++k) {
      parameters.push_back(groups[++i].front());
    }
  }
  if (parameters.size() >= 2 && parameters[0] == 5) return IndexedColour(parameters[1]);
  return kUnmappedColour;
}

void ApplySgr(std::string_view params, Cell& pen) {
  const SgrGroups groups = SplitSgr(params);
  for (std::size_t i = 0; i < groups.size(); ++i) {
    const int code = groups[i].front();
    if (code == 0) {
      pen = Cell{};
    } else if (code == 1) {
      pen.bold = true;
    } else if (code == 22) {
      pen.bold = false;
    } else if (code == 4) {
      pen.underline = groups[i].size() < 2 || groups[i][1] != 0;
    } else if (code == 24) {
      pen.underline = false;
    } else if (code == 5 || code == 6) {
      pen.blink = true;
    } else if (code == 25) {
      pen.blink = false;
    } else if (code == 7) {
      pen.reverse = true;
    } else if (code == 27) {
      pen.reverse = false;
    } else if (code >= 30 && code <= 37) {
      pen.fg = AnsiToPc(code - 30);
    } else if (code >= 90 && code <= 97) {
      pen.fg = AnsiToPc(code - 90 + 8);
    } else if (code == 39) {
      pen.fg = kDefaultColour;
    } else if (code >= 40 && code <= 47) {
      pen.bg = AnsiToPc(code - 40);
    } else if (code >= 100 && code <= 107) {
      pen.bg = AnsiToPc(code - 100 + 8);
    } else if (code == 49) {
      pen.bg = kDefaultColour;
    } else if (code == 38) {
      pen.fg = ExtendedColour(groups, i);
    } else if (code == 48) {
      pen.bg = ExtendedColour(groups, i);
    } else if (code == 58) {
      ExtendedColour(groups, i);  // underline colour: consumed, not kept
    }
  }
}

char ColourDigit(int colour) noexcept {
  if (colour == kDefaultColour) return '.';
  if (colour < 0 || colour > 15) return '?';
  return "0123456789abcdef"[colour];
}

char AttributeLetter(const Cell& cell) noexcept {
  if (cell.blink) return 'K';
  if (cell.bold) return 'B';
  if (cell.reverse) return 'R';
  if (cell.underline) return 'U';
  return ' ';
}

}  // namespace

std::u32string DecodeAll(std::string_view text) {
  std::u32string out;
  for (std::size_t pos = 0; pos < text.size();) out += DecodeUtf8(text, pos);
  return out;
}

// ---------------------------------------------------------------- Screen

Screen::Screen(int width, int height)
    : width_(width),
      height_(height),
      cells_(static_cast<std::size_t>(width > 0 && height > 0 ? width * height : 0)) {}

const Cell& Screen::At(int column, int row) const {
  if (column < 1 || column > width_ || row < 1 || row > height_) {
    throw std::out_of_range("no cell at column " + std::to_string(column) + ", row " +
                            std::to_string(row));
  }
  return cells_[static_cast<std::size_t>((row - 1) * width_ + (column - 1))];
}

Cell& Screen::At(int column, int row) {
  return const_cast<Cell&>(std::as_const(*this).At(column, row));
}

std::string Screen::Text(int column, int row, int length) const {
  std::string out;
  for (int c = column; c < column + length; ++c) {
    const char32_t ch = At(c, row).ch;
    if (ch != U'\0') AppendUtf8(out, ch);
  }
  return out;
}

std::string Screen::RowText(int row) const { return Text(1, row, width_); }

std::optional<Position> Screen::Find(std::string_view utf8) const {
  const std::u32string needle = DecodeAll(utf8);
  if (needle.empty()) return Position{};
  for (int row = 1; row <= height_; ++row) {
    std::u32string line;
    for (int column = 1; column <= width_; ++column) line += At(column, row).ch;
    const auto hit = line.find(needle);
    if (hit != std::u32string::npos) return Position{static_cast<int>(hit) + 1, row};
  }
  return std::nullopt;
}

std::string Screen::Dump() const {
  std::ostringstream out;
  out << "screen " << width_ << "x" << height_ << ", cursor at column " << cursor.column << ", row "
      << cursor.row << (cursor_visible ? "" : " (hidden)")
      << "; f/b: colour 0-f, '.' default, '?' other; a: K blink, B bold, R reverse, U underline\n";
  std::string ruler;
  for (int column = 1; column <= width_; ++column) ruler += static_cast<char>('0' + column % 10);
  out << "    " << ruler << "\n";
  for (int row = 1; row <= height_; ++row) {
    std::string fg, bg, attributes;
    bool plain = true;
    for (int column = 1; column <= width_; ++column) {
      const Cell& cell = At(column, row);
      fg += ColourDigit(cell.fg);
      bg += ColourDigit(cell.bg);
      attributes += AttributeLetter(cell);
      plain = plain && cell == Cell{};
    }
    out << (row < 10 ? " " : "") << row << " t|" << RowText(row) << "|\n";
    if (plain) continue;
    out << "   f|" << fg << "|\n   b|" << bg << "|\n";
    if (attributes.find_first_not_of(' ') != std::string::npos)
      out << "   a|" << attributes << "|\n";
  }
  return out.str();
}

Screen ParseCapture(std::string_view capture, int width, int height) {
  Screen screen(width, height);
  Cell pen;
  int row = 1;
  int column = 1;
  for (std::size_t pos = 0; pos < capture.size() && row <= height;) {
    const char byte = capture[pos];
    if (byte == '\n') {
      ++row;
      column = 1;
      ++pos;
    } else if (byte == '\x1b') {
      ++pos;
      if (pos < capture.size() && capture[pos] == '[') {
        const std::size_t start = ++pos;
        while (pos < capture.size() && (capture[pos] < 0x40 || capture[pos] > 0x7E)) ++pos;
        if (pos < capture.size() && capture[pos] == 'm') {
          ApplySgr(capture.substr(start, pos - start), pen);
        }
      }
      ++pos;
    } else {
      const char32_t ch = DecodeUtf8(capture, pos);
      if (column > width) continue;
      Cell& cell = screen.At(column, row);
      cell = pen;
      cell.ch = ch;
      ++column;
      if (IsWide(ch) && column <= width) {
        screen.At(column, row) = pen;
        screen.At(column, row).ch = U'\0';
        ++column;
      }
    }
  }
  return screen;
}

}  // namespace fil::e2e
