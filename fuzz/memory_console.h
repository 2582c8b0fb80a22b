// The console of the fuzz targets: the in-memory screen, blank for every
// input, so that what one input wrote never changes how the next one runs.
#pragma once

#include "console/console.h"
#include "tests/unit/memory_screen.h"

namespace fuzz {

inline void fresh_memory_console() {
  memory_screen::reset();
  memory_screen::set_present(true);
  static const bool opened = (console_open(), true);
  (void)opened;
}

}  // namespace fuzz
