#include "console/console.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "console/console_text.h"
#include "tests/unit/memory_screen.h"
#include "zop/module_patcher.h"

namespace {

namespace screen = memory_screen;

class ConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override { open(80, 25); }
  void open(int columns, int rows, bool answers = true) {
    screen::set_present(true);
    screen::set_answers_queries(answers);
    screen::reset(columns, rows);
    console_open();
  }
  static std::string trimmed(int row) {
    std::string text = screen::row_text(row);
    return text.substr(0, text.find_last_not_of(' ') + 1);
  }
};

TEST_F(ConsoleTest, WritesAtTheCursorAndReturnsTheLastByte) {
  screen::move_cursor(3, 5);
  EXPECT_EQ(console_write("abc"), 'c');
  EXPECT_EQ(trimmed(3), "     abc");
  EXPECT_EQ(screen::cursor_column(), 8);
  EXPECT_EQ(console_write(""), 0);  // reads the cursor and sets it back
  EXPECT_EQ(screen::cursor_row(), 3);
  EXPECT_EQ(screen::cursor_column(), 8);
}

TEST_F(ConsoleTest, ARunReachesTheScreenInOneWrite) {
  console_write("Patching FOO.DLL...");
  EXPECT_EQ(screen::writes(), 1);
}

TEST_F(ConsoleTest, ControlBytes) {
  screen::move_cursor(2, 4);
  console_write("ab\ncd");  // LF keeps the column
  EXPECT_EQ(trimmed(2), "    ab");
  EXPECT_EQ(trimmed(3), "      cd");
  console_write("\rX");  // CR goes to the first column
  EXPECT_EQ(trimmed(3), "X     cd");
  console_write("\b\bY");  // BS stops at the left edge, erases nothing
  EXPECT_EQ(trimmed(3), "Y     cd");
  console_write("\aZ");  // BEL beeps and shows nothing
  EXPECT_EQ(screen::beeps(), 1);
  EXPECT_EQ(trimmed(3), "YZ    cd");
  console_write("\b\b\b");
  EXPECT_EQ(screen::cursor_column(), 0);
  EXPECT_EQ(screen::cursor_row(), 3);  // BS never goes to the row above
}

TEST_F(ConsoleTest, AFullRowLeavesTheCursorOnTheNextOne) {
  screen::move_cursor(0, 0);
  console_write(std::string(80, '=').c_str());
  EXPECT_EQ(screen::cursor_row(), 1);
  EXPECT_EQ(screen::cursor_column(), 0);
  console_write("\r\n");  // so a CR LF next leaves one empty line
  EXPECT_EQ(screen::cursor_row(), 2);
  console_write(std::string(85, 'w').c_str());
  EXPECT_EQ(trimmed(2), std::string(80, 'w'));
  EXPECT_EQ(trimmed(3), "wwwww");
}

TEST_F(ConsoleTest, TheBottomRowScrolls) {
  screen::move_cursor(24, 0);
  console_write("top\n");
  EXPECT_EQ(screen::scrolls(), 1);
  EXPECT_EQ(screen::cursor_row(), 24);
  EXPECT_EQ(screen::cursor_column(), 3);  // LF keeps the column here too
  EXPECT_EQ(trimmed(23), "top");
  EXPECT_EQ(trimmed(24), "");

  screen::move_cursor(24, 75);
  console_write("12345");  // the last column filled: scrolls at once
  EXPECT_EQ(screen::scrolls(), 2);
  EXPECT_EQ(trimmed(23).substr(75), "12345");
  EXPECT_EQ(screen::cursor_row(), 24);
  EXPECT_EQ(screen::cursor_column(), 0);
}

TEST_F(ConsoleTest, GlyphsForControlAndInvalidBytes) {
  const struct {
    const char* text;
    const char* shown;
  } cases[] = {
      {"a\tb", "a○b"},          // TAB is not expanded
      {"\x1b[2J", "←[2J"},      // no escape sequence reaches the terminal
      {"\x82t\xE9", "étΘ"},     // bytes that are no UTF-8 are code page 437
      {"caf\xC3\xA9", "café"},  // valid UTF-8 is shown as it is
      {"\xC2\x85", "┬à"},       // an encoded C1 control counts as invalid
      {"\x7F\x01\x1F", "⌂☺▼"},
      {"\xE2\x82", "Γé"},       // a cut sequence
      {"\xED\xA0\x80", "φáÇ"},  // a surrogate
      {"\xC0\xAF", "└»"},       // an overlong form
  };
  int row = 0;
  for (const auto& c : cases) {
    screen::move_cursor(row, 0);
    console_write(c.text);
    EXPECT_EQ(trimmed(row), c.shown) << c.shown;
    ++row;
  }
}

// A text from outside the program never beeps nor moves the cursor back:
// what stands on the row is every byte of it.
TEST_F(ConsoleTest, TextsFromOutsideShowTheirControls) {
  screen::move_cursor(2, 4);
  console_show("a\rb\nc\bd\ae\x1b[1A");
  EXPECT_EQ(trimmed(2), "    a♪b◙c◘d•e←[1A");
  EXPECT_EQ(screen::cursor_row(), 2);
  EXPECT_EQ(screen::cursor_column(), 4 + 13);
  EXPECT_EQ(screen::beeps(), 0);

  // A comment keeps its lines; no line is drawn over another.
  screen::move_cursor(5, 0);
  console_show_lines("one\r\ntwo\nthree\rX\bY\a");
  EXPECT_EQ(trimmed(5), "one");
  EXPECT_EQ(trimmed(6), "two");
  EXPECT_EQ(trimmed(7), "   three♪X◘Y•");  // LF keeps the column
  EXPECT_EQ(screen::beeps(), 0);
}

TEST_F(ConsoleTest, WideCharactersTakeTwoCells) {
  screen::move_cursor(0, 0);
  console_write("\xE6\xBC\xA2x");  // a CJK character, then x
  EXPECT_EQ(screen::cursor_column(), 3);
  screen::move_cursor(1, 79);
  console_write("\xE6\xBC\xA2");  // no room in the last column: next row
  EXPECT_EQ(screen::cursor_row(), 2);
  EXPECT_EQ(screen::cursor_column(), 2);
}

TEST_F(ConsoleTest, WithoutCursorAnswersItKeepsItsOwnCount) {
  open(80, 25, false);
  console_write("abc");
  screen::move_cursor(10, 10);  // not seen: the writer cannot ask
  console_write("d\r\n");
  EXPECT_EQ(trimmed(0), "abcd");
  EXPECT_EQ(screen::cursor_row(), 1);
}

TEST_F(ConsoleTest, ProgressMeterFrame) {
  screen::move_cursor(5, 0);
  zop::ModulePatcher patcher;
  patcher.start();
  EXPECT_EQ(trimmed(5), "Working: 0% |     +     | 100%");
  EXPECT_EQ(screen::cursor_row(), 5);
  EXPECT_EQ(screen::cursor_column(), 13);
  patcher.finish();
  EXPECT_EQ(screen::cursor_row(), 6);
  EXPECT_EQ(screen::cursor_column(), 0);
}

// How each control byte is taken in each kind of text.
TEST(ConsoleText, ControlBytesByKindOfText) {
  using console_text::Controls;
  using console_text::UnitKind;
  const struct {
    const char* text;
    Controls controls;
    UnitKind kind;
    const char* shown;  // for kShown
  } cases[] = {
      {"\a", Controls::kAct, UnitKind::kBell, ""},
      {"\a", Controls::kShow, UnitKind::kShown, "•"},
      {"\a", Controls::kLineEnds, UnitKind::kShown, "•"},
      {"\b", Controls::kAct, UnitKind::kBackspace, ""},
      {"\b", Controls::kShow, UnitKind::kShown, "◘"},
      {"\b", Controls::kLineEnds, UnitKind::kShown, "◘"},
      {"\n", Controls::kAct, UnitKind::kLineFeed, ""},
      {"\n", Controls::kShow, UnitKind::kShown, "◙"},
      {"\n", Controls::kLineEnds, UnitKind::kLineFeed, ""},
      {"\r", Controls::kAct, UnitKind::kCarriageReturn, ""},
      {"\rx", Controls::kAct, UnitKind::kCarriageReturn, ""},
      {"\r", Controls::kShow, UnitKind::kShown, "♪"},
      {"\r\n", Controls::kShow, UnitKind::kShown, "♪"},
      {"\r", Controls::kLineEnds, UnitKind::kShown, "♪"},    // a CR alone would go back over the line
      {"\rx", Controls::kLineEnds, UnitKind::kShown, "♪"},
      {"\r\r\n", Controls::kLineEnds, UnitKind::kShown, "♪"},
      {"\r\n", Controls::kLineEnds, UnitKind::kCarriageReturn, ""},  // the start of a line end
      {"\t", Controls::kAct, UnitKind::kShown, "○"},
      {"\x1b", Controls::kAct, UnitKind::kShown, "←"},
      {"\x1b", Controls::kLineEnds, UnitKind::kShown, "←"},
      {"\x7f", Controls::kShow, UnitKind::kShown, "⌂"},
      {"\x0c", Controls::kLineEnds, UnitKind::kShown, "♀"},
      {"\x0b", Controls::kLineEnds, UnitKind::kShown, "♂"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.text)) + " as " + std::to_string(static_cast<int>(c.controls)));
    const console_text::TextUnit unit = console_text::next_unit(c.text, strlen(c.text), c.controls);
    EXPECT_EQ(unit.kind, c.kind);
    EXPECT_EQ(unit.length, 1u);
    if (c.kind == UnitKind::kShown) {
      EXPECT_EQ(std::string(unit.shown, unit.shown_size), c.shown);
      EXPECT_EQ(unit.cells, 1);
    }
  }
  // In a text from outside, no byte below 0x20 is a control.
  for (int byte = 1; byte < 0x20; ++byte) {
    const char text[] = {static_cast<char>(byte), '\n', '\0'};
    EXPECT_EQ(console_text::next_unit(text, 2, Controls::kShow).kind, UnitKind::kShown) << byte;
  }
}

TEST(ConsoleText, WideCharacters) {
  const struct {
    unsigned code_point;
    bool wide;
  } cases[] = {
      {0x10FF, false}, {0x1100, true},   {0x115F, true},   {0x1160, false},   {0xFFE6, true},
      {0xFFE7, false}, {0x16FDF, false}, {0x16FE0, true},  {0x1F600, true},   {0x1F650, false},
      {0x1FAFF, true}, {0x1FB00, false}, {0x20000, true},  {0x2FFFD, true},   {0x2FFFE, false},
      {0x30000, true}, {0x3FFFD, true},  {0x3FFFE, false}, {0x40000, false},  {0x10FFFF, false},
  };
  for (const auto& c : cases) EXPECT_EQ(console_text::is_wide(c.code_point), c.wide) << std::hex << c.code_point;
}

TEST(ConsoleText, Glyphs) {
  EXPECT_EQ(console_text::cp437_glyph(0x09), 0x25CBu);
  EXPECT_EQ(console_text::cp437_glyph(0x1B), 0x2190u);
  EXPECT_EQ(console_text::cp437_glyph(0x82), 0x00E9u);
  EXPECT_EQ(console_text::cp437_glyph(0xFF), 0x00A0u);
  EXPECT_EQ(console_text::cp437_glyph('A'), static_cast<unsigned>('A'));
}

}  // namespace
