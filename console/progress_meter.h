// The progress meter of one module's rebuild: a frame on the console, and
// one mark per tick on standard output, so that with standard output
// redirected a file receives one "#" per tick.
//
// On a screen the whole frame is drawn first and the marks fill it. In a
// plain stream nothing can be drawn over, so the line is written in the
// order it reads: the label and opening bar, the marks as they come, then
// the closing bar and a line end; where standard output and standard error
// are one file, that file holds "Working: 0% |###########| 100%".
#pragma once

void progress_meter_start();
void progress_meter_tick();
void progress_meter_finish();
