#include "console/progress_meter.h"

#include <cstdio>

#include "console/console.h"

namespace {

constexpr char kOpening[] = "Working: 0% |";
constexpr char kFrame[] = "Working: 0% |     +     | 100%\r";
constexpr char kClosing[] = "| 100%\r\n";

}  // namespace

void progress_meter_start() {
  if (console_is_screen()) console_write(kFrame);
  console_write(kOpening);
  fflush(stdout);
}

void progress_meter_tick() {
  putchar('#');
  fflush(stdout);
}

void progress_meter_finish() {
  // Every mark goes out before the closing bar, for the case that both
  // streams are one file.
  fflush(stdout);
  console_write(console_is_screen() ? "\r\n" : kClosing);
  fflush(stdout);
}
