// What a release checks of the file it works on, in the folder it holds
// open: no step after the walk looks a name up from the root again.
#pragma once

#include <sys/stat.h>

namespace platform {

bool same_file(const struct stat& a, const struct stat& b);

// True while `name` in the folder open as `folder` is still the file `file`:
// nobody has moved it away or put another in its place since.
bool still_named(int folder, const char* name, const struct stat& file);

}  // namespace platform
