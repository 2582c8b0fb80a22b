#include "console/console.h"

#include <cstdio>
#include <cstring>

#include "console/console_text.h"
#include "platform/process.h"
#include "platform/patch/screen.h"

using console_text::Controls;
using console_text::next_unit;
using console_text::TextUnit;
using console_text::UnitKind;

namespace {

struct Console {
  bool terminal = false;
  bool cursor_queries = true;  // off once the terminal failed to answer
  platform::ScreenSize size{80, 25};
  int row = 0, column = 0;     // the cursor as this writer last left it
  bool pending_cr = false;     // stream mode: a CR that may start a CR LF
};

Console console;
char stdout_buffer[512];

// Text collected for one write at one position; empty between writes.
struct Run {
  int row, column;
  int cells;
  size_t size;
  char bytes[1024];
};

Run run;  // the terminal writer's, a static so it is empty from the start

void flush_run(Run& run) {
  if (run.size == 0) return;
  platform::screen_set_cursor(run.row, run.column);
  platform::screen_write(run.bytes, run.size, run.cells);
  run.size = 0;
  run.cells = 0;
}

// One row down in the same column; on the last row the screen scrolls.
void line_down(Console& c) {
  if (++c.row >= c.size.rows) {
    c.row = c.size.rows - 1;
    platform::screen_scroll_up();
  }
}

void next_row(Console& c) {
  c.column = 0;
  line_down(c);
}

char write_to_terminal(const char* text, Controls controls) {
  Console& c = console;
  if (c.cursor_queries && !platform::screen_cursor(&c.row, &c.column)) c.cursor_queries = false;
  // A cursor outside the window (the terminal shrank) is brought inside it.
  if (c.row >= c.size.rows) c.row = c.size.rows - 1;
  if (c.column >= c.size.columns) c.column = c.size.columns - 1;

  const size_t size = strlen(text);
  for (size_t at = 0; at < size;) {
    const TextUnit unit = next_unit(text + at, size - at, controls);
    at += unit.length;
    if (unit.kind != UnitKind::kShown) flush_run(run);  // a run never spans a control
    switch (unit.kind) {
      case UnitKind::kBell:
        platform::screen_beep();
        continue;
      case UnitKind::kBackspace:
        if (c.column > 0) --c.column;
        continue;
      case UnitKind::kLineFeed:
        line_down(c);
        continue;
      case UnitKind::kCarriageReturn:
        c.column = 0;
        continue;
      case UnitKind::kShown:
        break;
    }
    // A wide character never straddles the edge: like a terminal, it goes
    // to the next row when only the last column is left.
    if (unit.cells > c.size.columns - c.column) {
      flush_run(run);
      next_row(c);
    }
    if (run.size + unit.shown_size > sizeof run.bytes) flush_run(run);
    if (run.size == 0) {
      run.row = c.row;
      run.column = c.column;
    }
    memcpy(run.bytes + run.size, unit.shown, unit.shown_size);
    run.size += unit.shown_size;
    run.cells += unit.cells;
    c.column += unit.cells;
    if (c.column >= c.size.columns) {
      flush_run(run);
      next_row(c);
    }
  }
  flush_run(run);
  platform::screen_set_cursor(c.row, c.column);
  platform::screen_flush();
  return size ? text[size - 1] : 0;
}

// When standard error is no terminal the text goes to it as plain lines: CR LF
// becomes LF, and control bytes are shown as glyphs as on the screen.
struct StreamOut {
  char bytes[1024];
  size_t used = 0;
  void put(const char* from, size_t n) {
    if (used + n > sizeof bytes) flush();
    memcpy(bytes + used, from, n);
    used += n;
  }
  void flush() {
    fwrite(bytes, 1, used, stderr);
    used = 0;
  }
};

char write_to_stream(const char* text, Controls controls) {
  Console& c = console;
  StreamOut out;
  const size_t size = strlen(text);
  for (size_t at = 0; at < size;) {
    const TextUnit unit = next_unit(text + at, size - at, controls);
    at += unit.length;
    if (c.pending_cr && unit.kind != UnitKind::kLineFeed) out.put("\r", 1);
    c.pending_cr = unit.kind == UnitKind::kCarriageReturn;
    switch (unit.kind) {
      case UnitKind::kBell: out.put("\a", 1); break;
      case UnitKind::kBackspace: out.put("\b", 1); break;
      case UnitKind::kLineFeed: out.put("\n", 1); break;
      case UnitKind::kCarriageReturn: break;
      case UnitKind::kShown: out.put(unit.shown, unit.shown_size); break;
    }
  }
  out.flush();
  fflush(stderr);
  return size ? text[size - 1] : 0;
}

}  // namespace

void console_open() {
  console = Console();
  if (platform::stdout_is_character_device()) {
    setvbuf(stdout, nullptr, _IONBF, 0);
  } else {
    setvbuf(stdout, stdout_buffer, _IOFBF, sizeof stdout_buffer);
  }
  console.terminal = platform::screen_open();
  if (console.terminal) console.size = platform::screen_size();
}

bool console_is_screen() { return console.terminal; }

namespace {

char write_text(const char* text, Controls controls) {
  return console.terminal ? write_to_terminal(text, controls) : write_to_stream(text, controls);
}

}  // namespace

char console_write(const char* text) { return write_text(text, Controls::kAct); }

char console_show(const char* text) { return write_text(text, Controls::kShow); }

char console_show_lines(const char* text) { return write_text(text, Controls::kLineEnds); }
