// What a release killed on the way may leave in a folder: a copy under its
// temporary name, where the file system makes no unnamed files or when the
// kill came between naming the copy and putting it in place.
#pragma once

namespace platform {

// Removes from the folder open as `folder` every leftover that is certainly
// ours: a temporary name that holds a regular file of the caller's, with no
// other link, that no running release holds locked.
void remove_leftovers(int folder);

}  // namespace platform
