// What the operating system tells the patch builder beyond the standard
// library: a file's time stamps, whether standard error is a terminal, and
// the removal of half-written files when the builder is stopped by a signal.
// One implementation file per platform (posix_builder_services.cc).
#pragma once

#include <cstdint>
#include <cstdio>

namespace platform {

struct FileTimes {
  int64_t modify_seconds;  // since 1970-01-01 00:00 UTC
  int64_t access_seconds;
};

// False when the file cannot be queried.
bool file_times(const char* path, FileTimes* times);

bool stderr_is_terminal();

// Creates a new file at `path` for writing ("wbx": fails when the name is
// taken) and, until forget_on_signal(path), has a SIGINT, SIGTERM or SIGHUP
// (Ctrl-C, kill, a closed terminal) remove it before the process ends by
// that signal, as it would have without us. Both happen with those signals
// held back, so no signal finds the file made but not yet registered. Null,
// with errno set, when the file cannot be created or no memory is left.
std::FILE* create_removed_on_signal(const char* path);
void forget_on_signal(const char* path);

}  // namespace platform
