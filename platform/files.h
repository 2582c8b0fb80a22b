// What the operating system does for the patch program's files. One
// implementation file per platform (posix_files.cc); no caller sees an OS type.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

// Full path of the running executable, as the system knows it (not argv[0]).
// False when it cannot be had or does not fit `capacity` bytes with its NUL.
bool own_executable_path(char* path, size_t capacity);

// True when something of that name exists: a file, a directory, a dangling
// symbolic link. A name that cannot be queried counts as missing.
bool path_exists(const char* path);

// Moves `from` to `to` in one step that never replaces an existing `to`.
bool move_without_replacing(const char* from, const char* to);

// Sets the last-write time to `utc_seconds`; the access time stays.
bool set_last_write_time(const char* path, int64_t utc_seconds);

// Gives `to` the permission bits (set-id bits included) of `from`.
bool copy_permission_bits(const char* from, const char* to);

// Broken-down local time, as the C library's time-zone handling gives it.
struct CivilTime {
  int year;    // e.g. 1996
  int month;   // 1 to 12
  int day;     // 1 to 31
  int hour;
  int minute;
  int second;
};

// True when the TZ environment variable is set (read once, at start).
bool time_zone_is_set();
// Local time of `utc_seconds` by the TZ setting; false when it cannot be had.
bool local_time_by_tz(int64_t utc_seconds, CivilTime* local);

// Whether standard output is a character device (a terminal, /dev/null).
bool stdout_is_character_device();

}  // namespace platform
