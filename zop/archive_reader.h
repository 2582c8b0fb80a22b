// Reading a module's header and texts from the archive stream. Anything that
// comes up short reads as zero bytes, so a cut header never passes the magic
// test and a cut text ends early.
#pragma once

#include <cstdint>
#include <cstdio>

#include "zop/archive_format.h"

namespace zop {

// Seeks to `offset` and reads the 128-byte header.
void read_module_header(FILE* archive, uint32_t offset, ModuleHeader* header);

// Reads `length` bytes into `text` (capacity bytes, NUL included): what does
// not fit is stepped over, so the stream always ends up behind the whole text.
void read_text(FILE* archive, uint32_t length, char* text, size_t capacity);

struct ModuleTexts {
  char* producer;
  char* old_name;
  char* new_name;
  char* comment;
};

// The four texts in stored order; the stream is left on the control stream.
void read_module_texts(FILE* archive, const ModuleHeader& header, const ModuleTexts& texts);

}  // namespace zop
