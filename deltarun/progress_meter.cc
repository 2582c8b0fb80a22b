// The console progress meter: the ModulePatcher's progress sink. The frame is
// drawn with console_write and the marks go to standard output, so that
// with standard output redirected a file receives one "#" per tick.
#include <cstdio>

#include "deltarun/console.h"
#include "zop/module_patcher.h"

namespace zop {

void ModulePatcher::start() {
  console_write("Working: 0% |     +     | 100%\r");
  console_write("Working: 0% |");
  fflush(stdout);
}

void ModulePatcher::tick() {
  putchar('#');
  fflush(stdout);
}

void ModulePatcher::finish() {
  console_write("\r\n");
  fflush(stdout);
}

}  // namespace zop
