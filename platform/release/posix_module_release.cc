// Linux implementation of platform/release/module_release.h.
//
// Linux refuses to open the file of a running program for writing ("text
// file busy"), and rewriting a shared library in place changes the pages of
// every process that has it mapped. Neither holds for a new inode, so the
// release writes a copy beside the file and renames it over the name: running
// programs keep the old inode, which the kernel frees when the last one lets
// go, and the name is free to be rewritten.
//
// The caller is often root, and the folders on the way may be writable by
// anyone. So the path is walked once, one part at a time from an open
// folder, following only links nobody else could have planted, and every
// later step (opening the file, making the copy, putting it in place) works
// on the file's open folder: whatever someone renames meanwhile, the copy of
// a file can only ever replace that same file, in its own folder.
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/release/module_release.h"
#include "platform/posix_file_contents.h"
#include "platform/release/posix_release_copy_file.h"
#include "platform/posix_extended_attributes.h"
#include "platform/posix_path_walk.h"
#include "platform/release/posix_release_folder.h"
#include "platform/release/posix_release_inode_flags.h"
#include "platform/release/posix_release_leftovers.h"
#include "platform/posix_unnamed_files.h"

namespace platform {

namespace {

// What the release works on, all found before the copy is made.
struct Release {
  int folder;        // the file's folder, open
  const char* name;  // of the file in it
  int original;      // the file, open
  struct stat info;  // the file's status when it was opened
};

// True while the file is as it was when opened: the copy took all of it.
bool unchanged(int fd, const struct stat& info) {
  struct stat now;
  return fstat(fd, &now) == 0 && now.st_size == info.st_size && now.st_mtim.tv_sec == info.st_mtim.tv_sec &&
         now.st_mtim.tv_nsec == info.st_mtim.tv_nsec && now.st_ctim.tv_sec == info.st_ctim.tv_sec &&
         now.st_ctim.tv_nsec == info.st_ctim.tv_nsec;
}

// Makes the open, empty `copy` the same file as `original`, whose status is
// `info`, and flushes it to disk. The order matters: the inode flags come
// first, as some only take on an empty file; writing and a change of owner
// both clear the set-id bits and the file capability, so the owner comes
// after the contents, the extended attributes after the owner and the
// permission bits after both; the times come last, as every step before
// touches them.
bool fill_copy(int original, const struct stat& info, int copy) {
  if (!copy_inode_flags(original, copy)) return false;
  if (!copy_contents(original, copy, info.st_size)) return false;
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
  return unchanged(original, info) && fsync(copy) == 0;
}

// Makes the copy and puts it in place. Before it takes the name, the name
// must still be the file's: otherwise someone moved things while the copy
// was made, and the release is passed over.
Placement copy_and_place(const Release& release, bool unnamed) {
  CopyFile copy;
  if (!create_copy_file(release.folder, unnamed, &copy)) return Placement::kFailed;
  Placement placed = Placement::kFailed;
  if (fill_copy(release.original, release.info, copy.fd) &&
      still_named(release.folder, release.name, release.info))
    placed = place_copy_file(release.folder, release.name, &copy);
  close_copy_file(release.folder, &copy);
  if (placed == Placement::kPlaced) flush_folder(release.folder);
  return placed;
}

void release_in_folder(Release& release) {
  // Nothing but a regular file is even opened: opening a device or a FIFO
  // can block or have effects of its own.
  struct stat named;
  if (fstatat(release.folder, release.name, &named, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(named.st_mode)) return;
  release.original = openat(release.folder, release.name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (release.original < 0) return;
  // The name may have been given to something else since it was looked at.
  if (fstat(release.original, &release.info) == 0 && same_file(release.info, named) &&
      flags_allow_release(release.original)) {
    remove_leftovers(release.folder);
    // Where the unnamed copy cannot be named in the end, a named one is made.
    if (copy_and_place(release, true) == Placement::kNotLinked) copy_and_place(release, false);
  }
  close(release.original);
}

}  // namespace

void release_module(const char* path, LinkNotFollowed* not_followed) {
  *not_followed = LinkNotFollowed();
  WalkRules rules;
  rules.trusted_folders = true;
  rules.search_only = true;
  WalkedPath walked;
  const Walked result = walk_path(path, true, &walked, AT_FDCWD, rules);
  if (result == Walked::kPlantedLink) {
    not_followed->refused = true;
    static_assert(sizeof not_followed->link == sizeof walked.link, "a link's name fits as it is");
    memcpy(not_followed->link, walked.link, sizeof walked.link);
    not_followed->planted_by = walked.planted_by;
    not_followed->in_others_folder = walked.in_others_folder;
  }
  if (result != Walked::kOpened) return;
  Release release{walked.folder, walked.name, -1, {}};
  // A path that ends in "/" names a folder, never a file.
  if (walked.name[0] != '\0') release_in_folder(release);
  close(release.folder);
}

}  // namespace platform
