// The terminal on standard error as a grid of cells, for the console writer.
// Rows and columns count from 0. Output is collected and sent by screen_flush(), so
// that a run of text reaches the terminal in one write.
#pragma once

#include <cstddef>

namespace platform {

struct ScreenSize {
  int columns;
  int rows;
};

// Opens the terminal that standard error is; false when standard error is
// not a terminal (a file, a pipe, closed), whatever terminal the process has.
bool screen_open();
// The size at opening time; 80 x 25 when the terminal does not say.
ScreenSize screen_size();
// Asks the terminal where its cursor is; false when it does not answer in time.
bool screen_cursor(int* row, int* column);
void screen_set_cursor(int row, int column);
// Writes text that takes `cells` cells at the cursor, in the default colours.
void screen_write(const char* bytes, size_t size, int cells);
// Scrolls the whole screen up one line; the new bottom line is blank.
void screen_scroll_up();
void screen_beep();
void screen_flush();

}  // namespace platform
