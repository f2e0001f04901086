#include "platform/console/line_editor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace fil {
namespace {

constexpr KeyCode kCtrlC = 3;
constexpr KeyCode kLineFeed = 10;
constexpr KeyCode kCtrlZ = 26;

std::vector<KeyCode> Keys(const std::string& text) {
  std::vector<KeyCode> keys;
  for (char ch : text) keys.push_back(static_cast<std::uint8_t>(ch));
  return keys;
}

std::vector<KeyCode> operator+(std::vector<KeyCode> a, const std::vector<KeyCode>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Feeds keys into one line; true when a key ended it.
bool Type(LineEditor& editor, Screen& screen, const std::vector<KeyCode>& keys) {
  editor.Begin();
  bool ended = false;
  for (KeyCode key : keys) {
    EXPECT_FALSE(ended) << "key after Enter";
    ended = editor.Feed(key, screen);
  }
  return ended;
}

struct EditCase {
  const char* name;
  std::vector<KeyCode> keys;
  std::string line;
  std::string row1;  // what the echo left on screen
  Position cursor;
};

class Editing : public testing::TestWithParam<EditCase> {};

TEST_P(Editing, EditsAndEchoesOneLine) {
  const EditCase& c = GetParam();
  LineEditor editor;
  Screen screen;
  EXPECT_FALSE(Type(editor, screen, c.keys));
  EXPECT_EQ(editor.Line(), c.line);
  EXPECT_EQ(screen.RowText(1).substr(0, c.row1.size()), c.row1);
  EXPECT_EQ(screen.Cursor(), c.cursor);
}

INSTANTIATE_TEST_SUITE_P(
    LineEditor, Editing,
    testing::Values(
        EditCase{"AppendsAndEchoes", Keys("6L6 \xB0\xFF"), "6L6 \xB0\xFF", "6L6 \xB0\xFF ", {7, 1}},
        EditCase{"BackspaceRemovesLastAndBlanksIt", Keys("AB\b"), "A", "A  ", {2, 1}},
        EditCase{
            "CtrlSIsBackspace", Keys("ABC") + std::vector<KeyCode>{kKeyCtrlS}, "AB", "AB ", {3, 1}},
        EditCase{"BackspaceOnEmptyLineDoesNothing", Keys("\b\b"), "", " ", {1, 1}},
        EditCase{"EscRemovesAll",
                 Keys("ABC\x1B"
                      "D"),
                 "D",
                 "D   ",
                 {2, 1}},
        EditCase{"CtrlARemovesAll", Keys("ABC\x01"), "", "    ", {1, 1}},
        EditCase{"OtherKeysAreIgnored",
                 {kCtrlC, kCtrlZ, kLineFeed, 0, 7, 31, kNoCharacter, 256, 'X'},
                 "X",
                 "X ",
                 {2, 1}}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(LineEditor, HoldsAtMost126Characters) {
  LineEditor editor;
  Screen screen;
  Type(editor, screen, Keys(std::string(130, 'x')));
  EXPECT_EQ(editor.Line(), std::string(126, 'x'));
  EXPECT_EQ(screen.Cursor(), (Position{47, 2}));
  // Room made by a backspace can be used again.
  editor.Feed(kKeyBackspace, screen);
  editor.Feed('y', screen);
  editor.Feed('z', screen);
  EXPECT_EQ(editor.Line(), std::string(125, 'x') + "y");
}

TEST(LineEditor, EnterEchoesLineEndAndEndsTheLine) {
  LineEditor editor;
  Screen screen;
  EXPECT_TRUE(Type(editor, screen, Keys("AB\r")));
  EXPECT_EQ(editor.Line(), "AB");
  EXPECT_EQ(screen.Cursor(), (Position{1, 2}));
}

TEST(LineEditor, EchoFollowsTheScreenRulesAcrossTheRightEdge) {
  LineEditor editor;
  Screen screen;
  screen.GoTo(79, 1);
  Type(editor, screen, Keys("ABC\b\b"));
  EXPECT_EQ(editor.Line(), "A");
  // The echoed backspace cannot go back up a row, so B stays visible.
  EXPECT_EQ(screen.RowText(1).substr(78), "AB");
  EXPECT_EQ(screen.RowText(2).substr(0, 2), "  ");
  EXPECT_EQ(screen.Cursor(), (Position{1, 2}));
}

TEST(LineEditor, RecallTakesFromThePreviousLineAsOverwritten) {
  constexpr KeyCode D = kKeyCtrlD;
  constexpr KeyCode F = kKeyCtrlF;
  constexpr KeyCode BS = kKeyBackspace;
  struct Case {
    const char* name;
    std::vector<std::vector<KeyCode>> earlier_lines;  // each ended by Enter
    std::vector<KeyCode> keys;
    std::string line;
  };
  const Case cases[] = {
      {"NothingAtTheFirstLine", {}, Keys("AB") + std::vector<KeyCode>{D, F}, "AB"},
      {"CtrlDRecallsOneCharacter", {Keys("HELLO")}, {D, D}, "HE"},
      {"CtrlFRecallsTheRest", {Keys("HELLO")}, Keys("J") + std::vector<KeyCode>{F}, "JELLO"},
      {"NothingPastThePreviousLine", {Keys("HELLO")}, {F, D, F}, "HELLO"},
      {"TypedCharactersOverwriteTheBuffer",
       {Keys("HELLO")},
       Keys("AB") + std::vector<KeyCode>{BS, BS, F},
       "ABLLO"},
      {"ReachesAsFarAsThisLineWent",
       {Keys("HI")},
       Keys("ABCD") + std::vector<KeyCode>{kKeyEsc, D, F},
       "ABCD"},
      {"PreviousLineEndsWhereItWasEntered", {Keys("HELLO"), Keys("AB")}, {F}, "AB"},
      {"EmptyPreviousLineGivesNothing", {Keys("HELLO"), {}}, {D, F}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LineEditor editor;
    Screen screen;
    for (const auto& earlier : c.earlier_lines) {
      ASSERT_TRUE(Type(editor, screen, earlier + std::vector<KeyCode>{kKeyEnter}));
    }
    const int row = screen.Cursor().row;
    Type(editor, screen, c.keys);
    EXPECT_EQ(editor.Line(), c.line);
    // Recalled characters are echoed like typed ones.
    EXPECT_EQ(screen.RowText(row).substr(0, c.line.size() + 1), c.line + " ");
  }
}

}  // namespace
}  // namespace fil
