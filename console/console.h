// The patch program's console: every text of its own goes through
// console_write, to standard error, never through standard output, which
// carries only the progress marks. When standard error is a terminal the
// text is put on its screen at the cursor; otherwise it is a plain stream.
#pragma once

// Sets the console up once, before anything is written: the terminal when
// standard error is one, else standard error as a plain stream; and
// standard output unbuffered on a character device, else fully buffered in
// 512-byte blocks.
void console_open();

// Whether the console is a terminal's screen rather than a plain stream.
bool console_is_screen();

// Writes a NUL-terminated text of the program's own at the cursor: BEL
// beeps, BS moves left (not past the left edge), LF moves down keeping the
// column, CR moves to the first column; everything else is shown (see
// console_text.h), wrapping at the last column and scrolling at the last
// row. Returns the last byte handled, 0 for an empty text.
char console_write(const char* text);

// Writes a text that came from outside the program (a name, a producer, a
// path) as it is: every control byte in it is shown as its glyph, so it
// cannot beep, move the cursor back or pose as another line.
char console_show(const char* text);

// Writes a text of lines from outside the program (a comment): its line
// ends (LF, or CR LF) act as in console_write, every other control byte is
// shown as its glyph, so that no line can be drawn over another.
char console_show_lines(const char* text);
