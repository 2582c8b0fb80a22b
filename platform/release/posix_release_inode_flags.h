// The inode flags of a released file (those chattr sets): which ones its copy
// takes over, and which ones forbid the release.
#pragma once

namespace platform {

// An immutable or append-only file can be neither renamed over nor linked
// again, so there is no releasing it.
bool flags_allow_release(int fd);

// Gives `to` the flags of `from` that belong to the file's contents and its
// handling (no access time, no dump, synchronous writes, no copy on write,
// ...), and drops those it took from its folder. False when `to` cannot take
// one of them. Made before the contents are written: some flags only take on
// an empty file.
bool copy_inode_flags(int from, int to);

}  // namespace platform
