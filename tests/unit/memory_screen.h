// An in-memory screen in place of the terminal, for the console writer's
// tests: a grid of cells, a cursor, and counts of beeps and scrolls.
#pragma once

#include <string>
#include <vector>

namespace memory_screen {

// Clears the screen to `columns` x `rows` blanks with the cursor at 0, 0.
void reset(int columns = 80, int rows = 25);
// Whether console_open() finds a terminal.
void set_present(bool present);
// Whether the screen answers cursor queries.
void set_answers_queries(bool answers);
void move_cursor(int row, int column);  // as another writer would

std::string row_text(int row);  // UTF-8, trailing blanks kept
int cursor_row();
int cursor_column();
int beeps();
int scrolls();
int writes();  // screen_write calls

}  // namespace memory_screen
