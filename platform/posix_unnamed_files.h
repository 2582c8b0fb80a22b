// Files made without a name (O_TMPFILE) in the folder they are to be named
// in, and given their name only when whole: the patch program's drafts and
// backup copies, and replace's copies. Where a file system makes no unnamed
// files, the caller makes a file with a temporary name instead.
#pragma once

namespace platform {

// An unnamed file in `folder`, open for reading and writing with `flags`
// added (O_RDWR or O_WRONLY, O_CLOEXEC is always added), mode 0600; -1 where
// none can be made.
int create_unnamed_file(int folder, int flags);
// True when the failure just seen (errno) says that no unnamed files can be
// made there at all: EOPNOTSUPP from a file system without them, EISDIR or
// EINVAL from a kernel that does not know them.
bool unnamed_files_refused();
// Gives the unnamed file open as `fd` the name `name` in `folder`; never in
// place of anything.
bool link_unnamed_file(int fd, int folder, const char* name);
// Flushes the folder's names to the disk: a rename is there only once its
// folder is.
void flush_folder(int folder);

}  // namespace platform
