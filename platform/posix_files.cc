// Linux implementation of platform/files.h.
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "platform/files.h"

namespace platform {

bool own_executable_path(char* path, size_t capacity) {
  if (capacity == 0) return false;
  const ssize_t length = readlink("/proc/self/exe", path, capacity);
  if (length < 0 || static_cast<size_t>(length) >= capacity) return false;
  path[length] = '\0';
  return true;
}

bool path_exists(const char* path) {
  struct stat info;
  return lstat(path, &info) == 0;
}

bool move_without_replacing(const char* from, const char* to) {
#ifdef SYS_renameat2
  constexpr unsigned kRenameNoReplace = 1;  // RENAME_NOREPLACE
  if (syscall(SYS_renameat2, AT_FDCWD, from, AT_FDCWD, to, kRenameNoReplace) == 0) return true;
  // Only a file system or kernel that refuses the flag gets the fallback.
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return false;
#endif
  // link() fails when `to` exists, so the move still never replaces a file.
  if (link(from, to) != 0) return false;
  if (unlink(from) != 0) {
    unlink(to);
    return false;
  }
  return true;
}

bool set_last_write_time(const char* path, int64_t utc_seconds) {
  struct timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = static_cast<time_t>(utc_seconds);
  times[1].tv_nsec = 0;
  return utimensat(AT_FDCWD, path, times, 0) == 0;
}

bool copy_permission_bits(const char* from, const char* to) {
  struct stat info;
  if (stat(from, &info) != 0) return false;
  return chmod(to, info.st_mode & 07777) == 0;
}

namespace {

// Read once, before anything asks, as the C library's own handling does.
struct TimeZoneSetting {
  bool is_set;
  TimeZoneSetting() : is_set(getenv("TZ") != nullptr) { tzset(); }
};

const TimeZoneSetting& time_zone() {
  static TimeZoneSetting setting;
  return setting;
}

}  // namespace

bool time_zone_is_set() { return time_zone().is_set; }

bool local_time_by_tz(int64_t utc_seconds, CivilTime* local) {
  time_zone();
  const time_t t = static_cast<time_t>(utc_seconds);
  struct tm parts;
  if (!localtime_r(&t, &parts)) return false;
  local->year = parts.tm_year + 1900;
  local->month = parts.tm_mon + 1;
  local->day = parts.tm_mday;
  local->hour = parts.tm_hour;
  local->minute = parts.tm_min;
  local->second = parts.tm_sec;
  return true;
}

bool stdout_is_character_device() {
  struct stat info;
  return fstat(STDOUT_FILENO, &info) == 0 && S_ISCHR(info.st_mode);
}

}  // namespace platform
