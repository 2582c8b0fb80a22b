// Which OLD file a module that creates a file is made from. The patch
// program checks that file before it writes, and gives the created file that
// file's permission bits, since a patch records no mode: so the choice
// decides the new file's mode.
#pragma once

#include <filesystem>
#include <string>

#include "deltabuild/tree_listing.h"

namespace deltabuild {

struct CreationOrigin {
  const TreeListing::value_type* file = nullptr;  // null when the old tree has no regular file
  bool same_mode = false;                         // the created file gets the mode asked for
};

// Among the old tree's regular files: the smallest with exactly `mode`
// (the quickest to check); where none has it, one whose mode grants nothing
// beyond `mode`, so that a private file does not come out readable by
// others (of those, the mode with the most bits, then the smallest file);
// else the smallest. Equal sizes go by name, so the choice is the
// same on every run.
CreationOrigin choose_creation_origin(const TreeListing& old_listing, std::filesystem::perms mode);

}  // namespace deltabuild
