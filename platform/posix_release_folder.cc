/*
 * Walks an absolute path to a folder handle without following links, and tells later whether names
 * still lead to the same files. The walk opens each name from the handle before it and keeps just
 * the newest. The check compares device and inode numbers, so it notices a replacement that kept
 * the name.
 */
#include "platform/posix_release_folder.h"

#include <fcntl.h>
#include <limits.h>
#include <string.h>
#include <unistd.h>

namespace platform {

namespace {

// A resolved path holds neither "." nor ".."; one that does is not what it
// claims to be.
bool is_dot_name(const char* name, size_t length) {
  return (length == 1 && name[0] == '.') || (length == 2 && name[0] == '.' && name[1] == '.');
}

}  // namespace

int open_folder_without_links(const char* folder) {
  int handle = open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
  const char* rest = folder;
  char part[NAME_MAX + 1];
  while (handle >= 0) {
    while (*rest == '/') ++rest;
    if (*rest == '\0') return handle;
    const char* end = strchrnul(rest, '/');
    const size_t length = static_cast<size_t>(end - rest);
    int next = -1;
    if (length <= NAME_MAX && !is_dot_name(rest, length)) {
      memcpy(part, rest, length);
      part[length] = '\0';
      // O_DIRECTORY refuses a link that O_NOFOLLOW leaves unfollowed.
      next = openat(handle, part, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }
    // Closed whether or not the next open worked; a refused name leaves next at -1, which ends the
    // loop.
    close(handle);
    handle = next;
    rest = end;
  }
  return -1;
}

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

bool still_named(const char* path, const struct stat& file, const char* folder_path, int folder) {
  struct stat named_file;
  struct stat named_folder;
  struct stat opened_folder;
  // A stat that fails, as for a deleted name, counts as no longer named.
  return stat(path, &named_file) == 0 && same_file(named_file, file) && stat(folder_path, &named_folder) == 0 &&
         fstat(folder, &opened_folder) == 0 && same_file(named_folder, opened_folder);
}

}  // namespace platform
