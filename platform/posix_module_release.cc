// Linux implementation of platform/module_release.h.
//
// Linux refuses to open the file of a running program for writing ("text
// file busy"), and rewriting a shared library in place changes the pages of
// every process that has it mapped. Neither holds for a new inode, so the
// release writes a copy beside the file and renames it over the name: running
// programs keep the old inode, which the kernel frees when the last one lets
// go, and the name is free to be rewritten.
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/module_release.h"
#include "platform/posix_release_extended_attributes.h"

namespace platform {

namespace {

// Hidden, and made unique by mkostemp, which creates it exclusively.
constexpr char kTemporaryPattern[] = ".release-XXXXXX";

// The copy buffer; the program is single-threaded.
char copy_buffer[64 * 1024];

// Puts the temporary file's pattern into the folder that holds `target`, an
// absolute path: the rename that finishes the release only works within one
// file system.
bool temporary_pattern_beside(const char* target, char* pattern, size_t capacity) {
  const char* slash = strrchr(target, '/');
  if (slash == nullptr) return false;
  const size_t folder_length = static_cast<size_t>(slash - target) + 1;
  if (folder_length + sizeof kTemporaryPattern > capacity) return false;
  memcpy(pattern, target, folder_length);
  memcpy(pattern + folder_length, kTemporaryPattern, sizeof kTemporaryPattern);
  return true;
}

bool write_all(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t written = write(fd, data, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    data += written;
    size -= static_cast<size_t>(written);
  }
  return true;
}

bool copy_contents(int from, int to) {
  for (;;) {
    const ssize_t got = read(from, copy_buffer, sizeof copy_buffer);
    if (got == 0) return true;
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 || !write_all(to, copy_buffer, static_cast<size_t>(got))) return false;
  }
}

// Makes the open, empty `copy` the same file as `original`, whose status is
// `info`, and flushes it to disk. The order matters: writing and a change of
// owner both clear the set-id bits and the file capability, so the owner
// comes after the contents, the extended attributes after the owner and the
// permission bits after both; the times come last, as every step before
// touches them.
bool fill_copy(int original, const struct stat& info, int copy) {
  if (!copy_contents(original, copy)) return false;
  if (fchown(copy, info.st_uid, info.st_gid) != 0) return false;
  if (!copy_extended_attributes(original, copy)) return false;
  if (fchmod(copy, info.st_mode & 07777) != 0) return false;
  const struct timespec times[2] = {info.st_atim, info.st_mtim};
  if (futimens(copy, times) != 0) return false;
  // chmod drops the set-group-id bit without a word for a caller outside the
  // file's group; a copy that lost anything is not a release.
  struct stat made;
  if (fstat(copy, &made) != 0 || made.st_mode != info.st_mode || made.st_uid != info.st_uid ||
      made.st_gid != info.st_gid)
    return false;
  return fsync(copy) == 0;
}

}  // namespace

void release_module(const char* path) {
  char target[PATH_MAX];
  if (realpath(path, target) == nullptr) return;
  // Nothing but a regular file is even opened: opening a device or a FIFO
  // can block or have effects of its own.
  struct stat named;
  if (lstat(target, &named) != 0 || !S_ISREG(named.st_mode)) return;
  char temporary[PATH_MAX];
  if (!temporary_pattern_beside(target, temporary, sizeof temporary)) return;

  const int original = open(target, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (original < 0) return;
  // The name may have been given to something else since it was looked at.
  struct stat info;
  if (fstat(original, &info) != 0 || info.st_dev != named.st_dev || info.st_ino != named.st_ino) {
    close(original);
    return;
  }
  const int copy = mkostemp(temporary, O_CLOEXEC);
  if (copy < 0) {
    close(original);
    return;
  }
  bool made = fill_copy(original, info, copy);
  close(original);
  made = close(copy) == 0 && made;
  if (!made || rename(temporary, target) != 0) unlink(temporary);
}

}  // namespace platform
