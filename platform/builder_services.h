// What the operating system tells the patch builder beyond the standard
// library: a file's time stamps, and whether standard error is a terminal.
// One implementation file per platform (posix_builder_services.cc).
#pragma once

#include <cstdint>

namespace platform {

struct FileTimes {
  int64_t modify_seconds;  // since 1970-01-01 00:00 UTC
  int64_t access_seconds;
};

// False when the file cannot be queried.
bool file_times(const char* path, FileTimes* times);

bool stderr_is_terminal();

}  // namespace platform
