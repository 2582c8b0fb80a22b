#include "platform/release/posix_release_leftovers.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/release/posix_release_folder.h"
#include "platform/release/posix_release_temporary_name.h"

namespace platform {

namespace {

// A file with a second link is someone's file, whatever its name; one of
// another user's was never made by this caller.
bool is_ours(const struct stat& info) {
  return S_ISREG(info.st_mode) && info.st_uid == geteuid() && info.st_nlink == 1;
}

void remove_if_ours(int folder, const char* name) {
  // Looked at before it is opened: opening a device or a FIFO can block or
  // have effects of its own.
  struct stat named;
  if (fstatat(folder, name, &named, AT_SYMLINK_NOFOLLOW) != 0 || !is_ours(named)) return;
  const int fd = openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return;
  // A running release holds its copy's lock until the copy is in place; the
  // kernel lets go of it when the process ends, however it ends.
  struct stat opened;
  if (fstat(fd, &opened) == 0 && same_file(opened, named) && is_ours(opened) && flock(fd, LOCK_EX | LOCK_NB) == 0)
    unlinkat(folder, name, 0);
  close(fd);
}

}  // namespace

void remove_leftovers(int folder) {
  // The handle the release works on is for *at calls only; listing takes one
  // of its own, of the same folder.
  const int listing = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing < 0) return;
  DIR* entries = fdopendir(listing);
  if (entries == nullptr) {
    close(listing);
    return;
  }
  while (const struct dirent* entry = readdir(entries))
    if (is_temporary_name(entry->d_name)) remove_if_ours(folder, entry->d_name);
  closedir(entries);
}

}  // namespace platform
