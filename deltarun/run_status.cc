#include "deltarun/run_status.h"

#include "deltarun/entry.h"
#include "zop/bounded_copy.h"
#include "zop/name_compare.h"
#include "zop/patch_result.h"

namespace deltarun {

void start_run_status(RunStatus* run) {
  run->name_count = 0;
  run->last = kExitListedOrHelped;
}

void record_module(RunStatus* run, const char* new_name, int code) {
  run->last = code == zop::kPatchOk ? kExitLastModuleInstalled : code;
  const bool has_new = code == zop::kPatchOk || code == zop::kAlreadyPatched;
  NameOutcome* outcome = nullptr;
  // Names are told apart as the file system tells them: on Linux "X" and
  // "x" are two files, either of which may be left without its NEW
  // version. A module whose name was never read stands for a name of its
  // own.
  for (unsigned i = 0; new_name[0] && i < run->name_count && !outcome; ++i)
    if (zop::same_name(run->names[i].name, new_name)) outcome = &run->names[i];
  if (!outcome) {
    if (run->name_count == zop::kMaxModules) return;
    outcome = &run->names[run->name_count++];
    zop::copy_bounded(outcome->name, new_name, sizeof outcome->name);
    outcome->has_new = false;
    outcome->first_failure = 0;
  }
  if (has_new) outcome->has_new = true;
  if (!has_new && outcome->first_failure == 0) outcome->first_failure = code;
}

int run_exit_status(const RunStatus& run) {
  for (unsigned i = 0; i < run.name_count; ++i)
    if (!run.names[i].has_new) return run.names[i].first_failure;
  return run.last;
}

}  // namespace deltarun
