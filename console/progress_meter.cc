#include "console/progress_meter.h"

#include <cstdio>

#include "console/console.h"

void progress_meter_start() {
  console_write("Working: 0% |     +     | 100%\r");
  console_write("Working: 0% |");
  fflush(stdout);
}

void progress_meter_tick() {
  putchar('#');
  fflush(stdout);
}

void progress_meter_finish() {
  console_write("\r\n");
  fflush(stdout);
}
