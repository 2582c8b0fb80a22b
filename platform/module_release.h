// Releases a program file that running programs may hold, so that it can be
// rewritten: the path gets a fresh file with the same contents (holes kept),
// permission bits, owner, times, extended attributes and inode flags, while
// running programs keep the old one. A symbolic link is followed to its
// target. Anything that is not a regular file, and any failure, leaves the
// path as it was and no temporary file behind, even where others rename
// things in the path's folders meanwhile.
#pragma once

namespace platform {

void release_module(const char* path);

}  // namespace platform
