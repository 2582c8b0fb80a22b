// The bytes of a file copied as the file holds them: a released file, a backup copy.
#pragma once

#include <sys/types.h>

namespace platform {

// Copies the `size` bytes of `from` into the empty `to`. Only the ranges the
// file system keeps as data are copied, so that the holes of a sparse file
// stay holes, and inside the kernel where it can. False when `from` turns
// out shorter than `size`.
bool copy_contents(int from, int to, off_t size);

}  // namespace platform
