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

FILE* open_file(const char* path, const char* mode) { return fopen(path, mode); }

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

void* allocate_memory(size_t size) { return malloc(size); }

void release_memory(void* memory) { free(memory); }

}  // namespace platform
