// How the bytes of a text are shown. Texts are UTF-8; every byte that would
// otherwise reach the terminal as a control, other than those the text's
// kind lets act, and every byte that is not part of valid UTF-8 is shown as
// its PC code page 437 glyph, so no text can ever steer the terminal.
#pragma once

#include <cstddef>

namespace console_text {

// Which control bytes of a text act rather than show: only the program's own
// texts may beep or move the cursor back. A text that comes from outside (an
// archive's name, producer, comment; a path) is shown as it is, so that none
// of it can hide or draw over another part of a line.
enum class Controls {
  kAct,       // the program's own text: BEL, BS, LF and CR act
  kShow,      // a name or a one-line text from outside: every control is shown
  kLineEnds,  // a text of lines from outside: LF, and CR right before LF, act
};

enum class UnitKind { kBell, kBackspace, kLineFeed, kCarriageReturn, kShown };

struct TextUnit {
  UnitKind kind;
  size_t length;     // bytes of the text this unit takes
  char shown[4];     // kShown: the UTF-8 bytes to put on the screen
  size_t shown_size;
  int cells;         // kShown: 1, or 2 for a wide character
};

// The unit at the start of `text`, which holds `size` bytes (size >= 1), in
// a text whose controls are taken as `controls` says.
TextUnit next_unit(const char* text, size_t size, Controls controls);

// The Unicode character that code page 437 shows for a byte.
unsigned cp437_glyph(unsigned char byte);

// Whether a character takes two cells (East Asian wide and full-width forms).
bool is_wide(unsigned code_point);

}  // namespace console_text
