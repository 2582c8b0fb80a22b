// The exit status of an install run. It is the last module's, except when
// some NEW name of the patch ends the run without its NEW version (no module
// for that name installed it or found it already patched): then it is the
// failure code of the first such name, so that a failure is never reported
// as success. A patch may carry modules for several OLD versions of one
// file, of which only the matching one applies.
#pragma once

#include "zop/archive_format.h"

namespace deltarun {

struct NameOutcome {
  char name[zop::kNameCapacity];  // empty: the module failed before its names were read
  bool has_new;                   // installed, or found already patched
  int first_failure;
};

struct RunStatus {
  NameOutcome names[zop::kMaxModules];
  unsigned name_count;
  int last;  // the last module's status
};

void start_run_status(RunStatus* run);
// Notes a module's outcome: its NEW name and its code (0 for installed).
void record_module(RunStatus* run, const char* new_name, int code);
int run_exit_status(const RunStatus& run);

}  // namespace deltarun
