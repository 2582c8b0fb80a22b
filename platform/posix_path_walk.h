// A path opened one part at a time, from the root or the current folder,
// each folder opened from the one before it: nothing can be renamed in
// between to send a later step elsewhere. A symbolic link on the way is
// followed only where nobody else could have planted it: the link is owned
// by root or by the user the program runs as (the kernel's rule for links
// in sticky folders, applied to every part of every path). Any other link
// ends the walk, and nothing is opened through it.
#pragma once

#include <fcntl.h>
#include <limits.h>

namespace platform {

enum class Walked {
  kOpened,        // `folder` is open and `name` is its last part
  kPlantedLink,   // a link owned by someone else stands on the way
  kNotFound,      // a part is missing, is no folder, or cannot be opened
  kTooManyLinks,  // links lead to links beyond any sensible depth
};

struct WalkedPath {
  int folder = -1;             // the folder that holds `name`, open for reading
  char name[NAME_MAX + 1] = {};  // the last part; empty where the path ends in "/" or is empty
  // Where the walk ends with kPlantedLink: the link it did not follow, and
  // the user who could have planted it, the link's owner or, with
  // `in_others_folder`, the owner of a folder on the way to it.
  char link[NAME_MAX + 1] = {};
  unsigned planted_by = 0;
  bool in_others_folder = false;
};

// How strict a walk is beyond its default: a link owned by root or by this
// user is followed, and the folder handed back is open for reading.
struct WalkRules {
  // Every folder on the way to a link must be owned by root or this user
  // too: whoever owns a folder can put any link there, by a rename or a
  // hard link to a link of root's.
  bool trusted_folders = false;
  // The folder handed back is for *at calls only (O_PATH), so a folder the
  // user may search and write but not list is enough.
  bool search_only = false;
};

// Opens the folder that holds the last part of `path` ("." for a bare name),
// a relative path taken from the folder `from` is open on (AT_FDCWD: the
// current one). With `follow_last`, a link standing at the last part is
// followed by the same rule, and the walk ends at what it names. Where it
// returns anything but kOpened, nothing is left open.
Walked walk_path(const char* path, bool follow_last, WalkedPath* walked, int from = AT_FDCWD,
                 WalkRules rules = WalkRules());

// True when a link (or, under `trusted_folders`, a folder) owned by `owner`
// may be followed by this process.
bool link_owner_trusted(unsigned owner);

}  // namespace platform
