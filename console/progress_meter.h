// The progress meter of one module's rebuild: a frame drawn on the console,
// and one mark per tick on standard output, so that with standard output
// redirected a file receives one "#" per tick.
#pragma once

void progress_meter_start();
void progress_meter_tick();
void progress_meter_finish();
