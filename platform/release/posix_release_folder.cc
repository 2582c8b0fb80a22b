/*
 * Identifies a file by device and inode together, since inode numbers repeat across file systems;
 * a failed lookup counts as changed.
 */
#include "platform/release/posix_release_folder.h"

#include <fcntl.h>

namespace platform {

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

bool still_named(int folder, const char* name, const struct stat& file) {
  struct stat named;
  return fstatat(folder, name, &named, AT_SYMLINK_NOFOLLOW) == 0 && same_file(named, file);
}

}  // namespace platform
