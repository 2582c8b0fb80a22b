// Extended attributes carried from one file to another: access lists, file
// capabilities, security labels and the user's own. A released file keeps
// them, and so does a NEW file that takes the place of an older version.
#pragma once

namespace platform {

// Gives `to` exactly the extended attributes of `from`. A new file can get
// some of its own (an access list from the folder's default list), and they
// go. One that cannot be copied fails the release: security.capability, for
// one, needs a privilege of its own to set, and a released program must never
// lose a capability it had.
bool copy_extended_attributes(int from, int to);

}  // namespace platform
