// platform/patch/screen.h on the console that standard error is, with the console
// API. The screen is the console's window: row 0 is the window's top row in
// the screen buffer. Scrolling moves the window down the buffer while the
// buffer has rows below it, so that what scrolls off stays in the buffer's
// history, and scrolls the buffer itself once the window is at its end.
#include <windows.h>

#include "platform/patch/screen.h"
#include "platform/win32_wide.h"

namespace platform {

namespace {

HANDLE console = INVALID_HANDLE_VALUE;
ScreenSize size{80, 25};
SHORT top = 0;  // the buffer row of the window's top row

bool buffer_info(CONSOLE_SCREEN_BUFFER_INFO* info) { return GetConsoleScreenBufferInfo(console, info) != 0; }

void write_wide(const wchar_t* text, DWORD units) {
  DWORD written = 0;
  while (units > 0 && WriteConsoleW(console, text, units, &written, nullptr) && written > 0) {
    text += written;
    units -= written;
  }
}

}  // namespace

bool screen_open() {
  // A user who sends standard error elsewhere asks for the text there.
  console = GetStdHandle(STD_ERROR_HANDLE);
  DWORD mode;
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (console == INVALID_HANDLE_VALUE || !console || !GetConsoleMode(console, &mode) || !buffer_info(&info))
    return false;
  const int columns = info.dwSize.X;
  const int rows = info.srWindow.Bottom - info.srWindow.Top + 1;
  if (columns > 0 && rows > 0) {
    size.columns = columns;
    size.rows = rows;
  }
  top = info.srWindow.Top;
  return true;
}

ScreenSize screen_size() { return size; }

bool screen_cursor(int* row, int* column) {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!buffer_info(&info)) return false;
  // The user may have scrolled the window; the cursor's row is what counts.
  if (info.dwCursorPosition.Y < top || info.dwCursorPosition.Y >= top + size.rows) {
    top = info.srWindow.Top;
    if (info.dwCursorPosition.Y < top || info.dwCursorPosition.Y >= top + size.rows)
      top = static_cast<SHORT>(info.dwCursorPosition.Y - (size.rows - 1) > 0 ? info.dwCursorPosition.Y - (size.rows - 1) : 0);
  }
  *row = info.dwCursorPosition.Y - top;
  *column = info.dwCursorPosition.X;
  return true;
}

void screen_set_cursor(int row, int column) {
  COORD at;
  at.X = static_cast<SHORT>(column);
  at.Y = static_cast<SHORT>(top + row);
  SetConsoleCursorPosition(console, at);
}

void screen_write(const char* bytes, size_t n, int) {
  if (n == 0 || n > 0x7fffffff) return;
  wchar_t wide[1024];
  const int units = MultiByteToWideChar(CP_UTF8, 0, bytes, static_cast<int>(n), wide, sizeof wide / sizeof wide[0]);
  if (units > 0) write_wide(wide, static_cast<DWORD>(units));
}

void screen_scroll_up() {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!buffer_info(&info)) return;
  const SHORT bottom = static_cast<SHORT>(top + size.rows - 1);
  if (bottom + 1 < info.dwSize.Y) {
    // The window moves one row down; the row it takes in is blank below the text.
    ++top;
    SMALL_RECT window;
    window.Left = info.srWindow.Left;
    window.Right = info.srWindow.Right;
    window.Top = top;
    window.Bottom = static_cast<SHORT>(top + size.rows - 1);
    SetConsoleWindowInfo(console, TRUE, &window);
    const COORD start = {0, window.Bottom};
    DWORD done;
    FillConsoleOutputCharacterW(console, L' ', static_cast<DWORD>(info.dwSize.X), start, &done);
    FillConsoleOutputAttribute(console, info.wAttributes, static_cast<DWORD>(info.dwSize.X), start, &done);
    return;
  }
  // At the buffer's end: the whole buffer moves up one row.
  SMALL_RECT all = {0, 0, static_cast<SHORT>(info.dwSize.X - 1), static_cast<SHORT>(info.dwSize.Y - 1)};
  const COORD destination = {0, -1};
  CHAR_INFO blank;
  blank.Char.UnicodeChar = L' ';
  blank.Attributes = info.wAttributes;
  ScrollConsoleScreenBufferW(console, &all, &all, destination, &blank);
}

void screen_beep() { write_wide(L"\a", 1); }

// Each write reaches the console as it is made.
void screen_flush() {}

}  // namespace platform
