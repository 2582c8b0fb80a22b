#include "platform/release/posix_release_copy_file.h"

#include "platform/posix_unnamed_files.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

namespace {

// Enough tries that only a folder filled with names of our shape runs out.
constexpr int kNameTries = 100;

int create_unnamed(int folder) { return create_unnamed_file(folder, O_WRONLY); }

// Exclusive creation never follows a link, and fails on any name that exists.
int create_named(int folder, CopyFile* copy) {
  for (int tries = 0; tries < kNameTries; ++tries) {
    make_temporary_name(copy->name);
    const int fd = openat(folder, copy->name, O_CREAT | O_EXCL | O_WRONLY | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

// A name can only be linked where none stands, so the copy gets a
// temporary one first and is renamed over the file from there.
bool link_temporary_name(int folder, CopyFile* copy) {
  for (int tries = 0; tries < kNameTries; ++tries) {
    make_temporary_name(copy->name);
    if (link_unnamed_file(copy->fd, folder, copy->name)) return true;
    if (errno != EEXIST) return false;
  }
  return false;
}

}  // namespace

bool create_copy_file(int folder, bool unnamed, CopyFile* copy) {
  copy->named = false;
  copy->fd = unnamed ? create_unnamed(folder) : -1;
  if (copy->fd < 0 && (!unnamed || unnamed_files_refused())) {
    copy->fd = create_named(folder, copy);
    copy->named = copy->fd >= 0;
  }
  if (copy->fd < 0) return false;
  // Nobody else has the file open yet, so the lock is ours at once; a file
  // system without locks leaves the copy unlocked, and a concurrent release
  // that takes it for a leftover then only makes this one fail.
  flock(copy->fd, LOCK_EX | LOCK_NB);
  return true;
}

Placement place_copy_file(int folder, const char* name, CopyFile* copy) {
  if (!copy->named) {
    if (!link_temporary_name(folder, copy)) return Placement::kNotLinked;
    copy->named = true;
  }
  if (renameat(folder, copy->name, folder, name) != 0) return Placement::kFailed;
  copy->named = false;
  return Placement::kPlaced;
}

void close_copy_file(int folder, CopyFile* copy) {
  // Removed while still locked, so that no other release tries it meanwhile.
  if (copy->named) unlinkat(folder, copy->name, 0);
  copy->named = false;
  if (copy->fd >= 0) close(copy->fd);
  copy->fd = -1;
}

}  // namespace platform
