// The file a release fills with the copy, made in the folder of the file it
// is to replace, and put in that file's place at the end. Preferably it is
// unnamed until then, so that a release killed on the way leaves nothing;
// where the file system makes no unnamed files, it has a temporary name
// from the start.
#pragma once

#include "platform/release/posix_release_temporary_name.h"

namespace platform {

struct CopyFile {
  int fd = -1;
  bool named = false;  // whether `name` in the folder is the copy
  char name[kTemporaryNameSize] = {};
};

// Makes the empty copy in the folder open as `folder`, unnamed when
// `unnamed` is asked and the file system can. The copy stays locked while it
// is open, which tells a release that looks for leftovers it is in use.
bool create_copy_file(int folder, bool unnamed, CopyFile* copy);

enum class Placement {
  kPlaced,
  kFailed,
  // The unnamed copy cannot be given a name here; a named one might.
  kNotLinked,
};

// Gives the finished copy `name` in `folder`, in place of the file there.
Placement place_copy_file(int folder, const char* name, CopyFile* copy);

// Closes the copy, and removes its temporary name where it did not take the
// file's.
void close_copy_file(int folder, CopyFile* copy);

}  // namespace platform
