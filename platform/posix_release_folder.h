// The folder a release works in, held open so that no step after the first
// looks a name up from the root again.
#pragma once

#include <sys/stat.h>

namespace platform {

// Opens `folder`, an absolute path without links, one name at a time from the
// root and never through a link: a link put in the way since the path was
// resolved fails the open rather than lead elsewhere. A handle for *at calls
// only (O_PATH), or -1.
int open_folder_without_links(const char* folder);

bool same_file(const struct stat& a, const struct stat& b);

// True while `path` still names the file `file` and `folder_path` the folder
// open as `folder`: nobody has moved the file or the folder away since.
bool still_named(const char* path, const struct stat& file, const char* folder_path, int folder);

}  // namespace platform
