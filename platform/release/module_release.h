// Releases a program file that running programs may hold, so that it can be
// rewritten: the path gets a fresh file with the same contents (holes kept),
// permission bits, owner, times, extended attributes and inode flags, while
// running programs keep the old one. On Linux, a symbolic link is followed
// to its target only where nobody else could have planted it: the link, and
// every folder on the way to it, are owned by root or by the user who runs
// the release. Anything that is not a regular file, and any failure, leaves the
// path as it was and no temporary file behind, even where others rename
// things in the path's folders meanwhile.
#pragma once

namespace platform {

// What the caller is to be told of a path passed over: a link that someone
// else could have planted.
struct LinkNotFollowed {
  bool refused = false;
  char link[256] = {};            // the link's own name
  unsigned planted_by = 0;        // the user who owns the link, or the folder
  bool in_others_folder = false;  // the folder's owner, rather than the link's
};

// Releases `path`; where a link on the way was not followed, says so in
// `not_followed`.
void release_module(const char* path, LinkNotFollowed* not_followed);

}  // namespace platform
