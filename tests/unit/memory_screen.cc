/*
 * Stands in for the terminal by implementing the platform screen calls over a grid of strings held
 * in one global. Console code under test changes the grid, cursor and counters through the
 * platform functions, and the test prepares and reads the same state through the memory_screen
 * functions. The grid has no rows until reset() runs, so reset() must come before anything is
 * written, scrolled or read.
 */
#include "tests/unit/memory_screen.h"

#include "platform/patch/screen.h"

namespace {

struct Screen {
  int columns = 80, rows = 25;
  int row = 0, column = 0;
  bool present = true;
  bool answers = true;
  int beeps = 0, scrolls = 0, writes = 0;
  std::vector<std::vector<std::string>> cells;
};

Screen screen;

// Splits UTF-8 text into characters.
std::vector<std::string> characters(const char* bytes, size_t size) {
  std::vector<std::string> out;
  for (size_t i = 0; i < size;) {
    const unsigned char lead = static_cast<unsigned char>(bytes[i]);
    // The lead byte alone gives the length: 0x41 takes one byte, 0xC3 two, 0xE2 three. The text
    // must therefore be whole, valid UTF-8.
    size_t n = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    out.emplace_back(bytes + i, n);
    i += n;
  }
  return out;
}

}  // namespace

namespace memory_screen {

void reset(int columns, int rows) {
  // These two are the test's settings and survive a reset, while the counters and the cursor go
  // back to zero.
  const bool present = screen.present, answers = screen.answers;
  screen = Screen();
  screen.present = present;
  screen.answers = answers;
  screen.columns = columns;
  screen.rows = rows;
  screen.cells.assign(rows, std::vector<std::string>(columns, " "));
}
void set_present(bool present) { screen.present = present; }
void set_answers_queries(bool answers) { screen.answers = answers; }
void move_cursor(int row, int column) {
  screen.row = row;
  screen.column = column;
}
std::string row_text(int row) {
  std::string text;
  for (const std::string& cell : screen.cells[row]) text += cell;
  return text;
}
int cursor_row() { return screen.row; }
int cursor_column() { return screen.column; }
int beeps() { return screen.beeps; }
int scrolls() { return screen.scrolls; }
int writes() { return screen.writes; }

}  // namespace memory_screen

namespace platform {

bool screen_open() { return screen.present; }
ScreenSize screen_size() { return {screen.columns, screen.rows}; }
bool screen_cursor(int* row, int* column) {
  if (!screen.answers) return false;
  *row = screen.row;
  *column = screen.column;
  return true;
}
void screen_set_cursor(int row, int column) {
  screen.row = row;
  screen.column = column;
}
void screen_write(const char* bytes, size_t size, int) {
  ++screen.writes;
  for (const std::string& c : characters(bytes, size)) {
    // Characters outside the grid are dropped but still move the cursor: three written from column
    // 79 of 80 fill one cell and leave the column at 82.
    if (screen.row < screen.rows && screen.column < screen.columns)
      screen.cells[screen.row][screen.column] = c;
    ++screen.column;
  }
}
void screen_scroll_up() {
  ++screen.scrolls;
  screen.cells.erase(screen.cells.begin());
  screen.cells.emplace_back(screen.columns, " ");
}
void screen_beep() { ++screen.beeps; }
void screen_flush() {}

}  // namespace platform
