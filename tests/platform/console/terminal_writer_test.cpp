#include "platform/console/terminal_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/cp437.h"

namespace fil {
namespace {

const std::string kHide = "\x1b[?25l";
const std::string kShow = "\x1b[?25h";
const std::string kReset = "\x1b[0m";

std::string Cup(int row, int column) {
  return "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H";
}

std::string Render(TerminalWriter& writer, const Screen& screen) {
  std::string out;
  writer.Render(screen, out);
  return out;
}

// A writer that has already sent the blank screen, so that the next render
// shows only what a change costs.
TerminalWriter PaintedWriter(const Screen& screen, int colors = 16, int columns = 80,
                             int rows = 25) {
  TerminalWriter writer(Ecma48Capabilities(colors), columns, rows);
  std::string ignored;
  writer.Render(screen, ignored);
  return writer;
}

TEST(TerminalWriterTest, SendsOnlyTheCellsThatChanged) {
  Screen screen;
  TerminalWriter writer(Ecma48Capabilities(16));
  const std::string first = Render(writer, screen);
  EXPECT_EQ(first.find(kReset + "\x1b[H\x1b[2J"), kHide.size());
  EXPECT_EQ(Render(writer, screen), "");

  screen.GoTo(10, 5);
  screen.WriteText("AB");
  // Adjacent cells need one move; the cursor then already stands after them.
  EXPECT_EQ(Render(writer, screen), kHide + Cup(5, 10) + "AB" + kShow);

  screen.GoTo(1, 1);
  EXPECT_EQ(Render(writer, screen), Cup(1, 1));
  EXPECT_EQ(Render(writer, screen), "");
}

TEST(TerminalWriterTest, MapsPcColoursToTerminalColours) {
  struct Case {
    int foreground;
    int background;
    int colors;
    std::string sequence;
  } const cases[] = {
      {kBlue, kBlack, 16, "\x1b[34m\x1b[40m"},
      {kRed, kBlue, 16, "\x1b[31m\x1b[44m"},
      {kCyan, kBrown, 16, "\x1b[36m\x1b[43m"},
      {kYellow, kBlack, 16, "\x1b[93m\x1b[40m"},
      {kLightCyan, kRed, 16, "\x1b[96m\x1b[41m"},
      {kWhite, kMagenta, 16, "\x1b[97m\x1b[45m"},
      {kYellow, kBlack, 8, "\x1b[1m\x1b[33m\x1b[40m"},
      {kLightBlue, kGreen, 8, "\x1b[1m\x1b[34m\x1b[42m"},
      {kDarkGrey, kBlack, 8, "\x1b[1m\x1b[30m\x1b[40m"},
      {kRed + 128, kBlack, 16, "\x1b[5m\x1b[31m\x1b[40m"},  // blinking red
      {kYellow + 128, kBlack, 8, "\x1b[1m\x1b[5m\x1b[33m\x1b[40m"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "fg " << c.foreground << " bg " << c.background << " in "
                                    << c.colors << " colours");
    Screen screen;
    TerminalWriter writer = PaintedWriter(screen, c.colors);
    screen.SetForeground(c.foreground);
    screen.SetBackground(c.background);
    screen.GoTo(3, 2);
    screen.WriteText("A");
    EXPECT_EQ(Render(writer, screen), kHide + Cup(2, 3) + kReset + c.sequence + "A" + kShow);
  }
}

TEST(TerminalWriterTest, RepeatsNoAttributeAlreadyInForce) {
  Screen screen;
  TerminalWriter writer = PaintedWriter(screen);
  screen.SetForeground(kYellow);
  screen.GoTo(1, 3);
  screen.WriteText("ab");
  screen.GoTo(1, 4);
  screen.WriteText("c");
  EXPECT_EQ(Render(writer, screen),
            kHide + Cup(3, 1) + kReset + "\x1b[93m\x1b[40mab" + Cup(4, 1) + "c" + kShow);
}

std::string GlyphSent(std::uint8_t byte) {
  Screen screen;
  TerminalWriter writer = PaintedWriter(screen);
  screen.GoTo(3, 2);
  screen.Put(byte);
  const std::string out = Render(writer, screen);
  const std::string prefix = kHide + Cup(2, 3);
  if (out.rfind(prefix, 0) != 0 || out.size() < prefix.size() + kShow.size()) return "?";
  return out.substr(prefix.size(), out.size() - prefix.size() - kShow.size());
}

TEST(TerminalWriterTest, SendsCodePage437AsUtf8) {
  struct Case {
    std::uint8_t byte;
    std::string utf8;
  } const cases[] = {
      {'A', "A"}, {176, "░"}, {177, "▒"}, {178, "▓"}, {219, "█"},
      {1, "☺"},   {127, "⌂"}, {130, "é"}, {0, " "},   {255, "\u00A0"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GlyphSent(c.byte), c.utf8) << "byte " << int{c.byte};
  }
}

TEST(TerminalWriterTest, NoByteReachesTheTerminalAsAControlCharacter) {
  for (int byte = 0; byte < 256; ++byte) {
    // These act on the cell screen instead of being stored.
    if (byte == 7 || byte == 8 || byte == 10 || byte == 13) continue;
    const std::string glyph = GlyphSent(static_cast<std::uint8_t>(byte));
    ASSERT_FALSE(glyph.empty()) << "byte " << byte;
    for (const char ch : glyph) {
      const auto code = static_cast<unsigned char>(ch);
      EXPECT_TRUE(code >= 0x20 && code != 0x7F) << "byte " << byte;
    }
  }
}

// A screen with 'Z' in every cell that a terminal of the given size cannot
// show and '.' elsewhere.
Screen MarkedScreen(int columns, int rows) {
  Screen screen;
  for (int row = 1; row <= kRows; ++row) {
    screen.GoTo(1, row);
    for (int column = 1; column <= kColumns; ++column) {
      if (row == kRows && column == kColumns) break;  // writing it would scroll
      screen.Put(column > columns || row > rows ? 'Z' : '.');
    }
  }
  screen.GoTo(1, 1);
  return screen;
}

TEST(TerminalWriterTest, ShowsWhatFitsAndANoticeOnASmallTerminal) {
  struct Case {
    int columns;
    int rows;
    std::string notice_at;
    std::string notice;
  } const cases[] = {
      {60, 20, Cup(20, 1), " Filamentarium needs 80x25 "},
      {80, 24, Cup(24, 1), " Filamentarium needs 80x25 "},
      {20, 5, Cup(5, 1), " Filamentarium needs"},
      {60, 40, Cup(26, 1), " Filamentarium needs 80x25 "},  // room below the screen
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.columns << "x" << c.rows);
    const Screen screen = MarkedScreen(c.columns, c.rows);
    TerminalWriter writer(Ecma48Capabilities(16), c.columns, c.rows);
    const std::string out = Render(writer, screen);
    EXPECT_EQ(out.find('Z'), std::string::npos);
    const std::size_t notice = out.find(c.notice_at + kReset + "\x1b[97m\x1b[41m" + c.notice);
    EXPECT_NE(notice, std::string::npos);
    EXPECT_EQ(out.find(c.notice + " "), std::string::npos) << "notice not clipped";
  }
}

// What a terminal of the given size shows after the writer's bytes: enough
// of ECMA-48 for what Ecma48Capabilities sends. Colours are left out.
class VirtualTerminal {
 public:
  VirtualTerminal(int columns, int rows)
      : columns_(columns), rows_(static_cast<std::size_t>(rows), Blank()) {}

  void Feed(std::string_view bytes) {
    while (!bytes.empty()) {
      if (bytes.front() == '\x1b') {
        const std::size_t end = bytes.find_first_of("HJlhm");
        Control(bytes.substr(0, end + 1));
        bytes.remove_prefix(end + 1);
        continue;
      }
      // One UTF-8 character per cell; the test screens hold only ASCII.
      std::size_t length = 1;
      while (length < bytes.size() && (bytes[length] & 0xC0) == 0x80) ++length;
      const std::string ch = static_cast<unsigned char>(bytes.front()) < 0x80
                                 ? std::string(1, bytes.front())
                                 : std::string("?");
      if (row_ < rows_.size() && column_ < columns_) rows_[row_][column_] = ch[0];
      bytes.remove_prefix(length);
      if (column_ + 1 < columns_) ++column_;
    }
  }
  // Row 1 is the top.
  std::string Row(int row) const { return rows_[static_cast<std::size_t>(row - 1)]; }
  std::string Cursor() const {
    return cursor_visible_ ? std::to_string(column_ + 1) + "," + std::to_string(row_ + 1) : "-";
  }

 private:
  std::string Blank() const { return std::string(static_cast<std::size_t>(columns_), ' '); }
  void Control(std::string_view sequence) {
    if (sequence == "\x1b[2J") {
      for (std::string& row : rows_) row = Blank();
    } else if (sequence == kHide) {
      cursor_visible_ = false;
    } else if (sequence == kShow) {
      cursor_visible_ = true;
    } else if (sequence.back() == 'H') {
      int row = 1;
      int column = 1;
      std::sscanf(std::string(sequence).c_str(), "\x1b[%d;%dH", &row, &column);
      row_ = static_cast<std::size_t>(row - 1);
      column_ = column - 1;
    }
  }

  int columns_;
  std::vector<std::string> rows_;
  std::size_t row_ = 0;
  int column_ = 0;
  bool cursor_visible_ = true;
};

// Screen row r holds "row r" at column 1; then the cursor goes to `cursor`.
Screen NumberedScreen(Position cursor) {
  Screen screen;
  for (int row = 1; row <= kRows; ++row) {
    screen.GoTo(1, row);
    screen.WriteText("row " + std::to_string(row));
  }
  screen.GoTo(cursor.column, cursor.row);
  return screen;
}

// At 80x24 the row the cursor stands on is always in view, and the notice
// never covers it; it goes with the first key.
TEST(TerminalWriterTest, KeepsTheCursorRowInViewAndUncoveredAt80x24) {
  const std::string notice(TerminalWriter::kTooSmallNotice);
  struct Case {
    const char* what;
    Position cursor;
    bool key_pressed;
    std::string first_row;
    std::string last_row;
    std::string cursor_at;
  } const cases[] = {
      {"menu prompt", {36, 17}, false, "row 1", notice, "36,17"},
      {"PRESS RETURN echo", {2, 24}, false, notice, "row 24", "2,24"},
      {"after a key", {2, 24}, true, "row 1", "row 24", "2,24"},
      {"typing on row 25", {24, 25}, false, notice, "row 25", "24,24"},
      {"typing on row 25, after a key", {24, 25}, true, "row 2", "row 25", "24,24"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TerminalWriter writer(Ecma48Capabilities(16), 80, 24);
    if (c.key_pressed) writer.DismissNotice();
    VirtualTerminal terminal(80, 24);
    terminal.Feed(Render(writer, NumberedScreen(c.cursor)));
    EXPECT_EQ(terminal.Row(1).substr(0, c.first_row.size() + 1), c.first_row + " ");
    EXPECT_EQ(terminal.Row(24).substr(0, c.last_row.size() + 1), c.last_row + " ");
    EXPECT_EQ(terminal.Cursor(), c.cursor_at);
  }
}

TEST(TerminalWriterTest, FollowsTheCursorAndBringsTheNoticeBackOnResize) {
  TerminalWriter writer(Ecma48Capabilities(16), 80, 24);
  VirtualTerminal terminal(80, 24);
  terminal.Feed(Render(writer, NumberedScreen({1, 25})));
  EXPECT_EQ(terminal.Row(24).substr(0, 7), "row 25 ");
  writer.DismissNotice();
  terminal.Feed(Render(writer, NumberedScreen({1, 3})));
  EXPECT_EQ(terminal.Row(1).substr(0, 6), "row 1 ");
  EXPECT_EQ(terminal.Row(24).substr(0, 7), "row 24 ");
  writer.Resize(80, 24);  // the same size: the notice stays away
  terminal.Feed(Render(writer, NumberedScreen({1, 3})));
  EXPECT_EQ(terminal.Row(24).substr(0, 7), "row 24 ");
  writer.Resize(70, 24);
  VirtualTerminal narrower(70, 24);
  narrower.Feed(Render(writer, NumberedScreen({1, 3})));
  EXPECT_EQ(narrower.Row(24).substr(0, 27), std::string(TerminalWriter::kTooSmallNotice));
}

TEST(TerminalWriterTest, HidesTheCursorOutsideTheVisiblePart) {
  Screen screen;
  TerminalWriter writer = PaintedWriter(screen, 16, 60, 20);
  screen.GoTo(70, 3);
  EXPECT_EQ(Render(writer, screen), kHide);
  screen.GoTo(5, 3);
  EXPECT_EQ(Render(writer, screen), Cup(3, 5) + kShow);
}

TEST(TerminalWriterTest, AnyResizeRepaintsEverything) {
  Screen screen;
  screen.WriteText("Hello");
  TerminalWriter writer = PaintedWriter(screen, 16, 60, 20);
  for (const auto& [columns, rows] : {std::pair{60, 20}, std::pair{80, 25}, std::pair{100, 40}}) {
    writer.Resize(columns, rows);
    const std::string out = Render(writer, screen);
    EXPECT_NE(out.find("\x1b[2J"), std::string::npos) << columns << "x" << rows;
    EXPECT_NE(out.find("Hello"), std::string::npos) << columns << "x" << rows;
    EXPECT_EQ(Render(writer, screen), "");
  }
  // Growing to full size takes the notice away again.
  EXPECT_EQ(Render(writer, screen).find("needs"), std::string::npos);
}

TEST(TerminalWriterTest, PlacesTheCursorAgainAfterTheLastColumn) {
  Screen screen;
  TerminalWriter writer = PaintedWriter(screen);
  screen.GoTo(80, 1);
  screen.WriteText("Q");  // the model cursor wraps to (1,2); the terminal's may not
  EXPECT_EQ(Render(writer, screen), kHide + Cup(1, 80) + "Q" + Cup(2, 1) + kShow);
}

TEST(TerminalWriterTest, LeavesTheBottomRightCellAloneWhereWritingItScrolls) {
  for (const bool defers_wrap : {true, false}) {
    TerminalCapabilities caps = Ecma48Capabilities(16);
    caps.wraps_at_last_column = true;
    caps.defers_wrap = defers_wrap;
    Screen screen;
    TerminalWriter writer(caps);
    std::string ignored;
    writer.Render(screen, ignored);
    screen.SetBackground(kBlue);
    screen.ClearScreen();
    const std::string out = Render(writer, screen);
    const auto blanks = std::count(out.begin(), out.end(), ' ');
    EXPECT_EQ(blanks, defers_wrap ? kColumns * kRows : kColumns * kRows - 1);
    EXPECT_EQ(out.substr(out.size() - Cup(1, 1).size() - kShow.size()), Cup(1, 1) + kShow);
  }
}

}  // namespace
}  // namespace fil
