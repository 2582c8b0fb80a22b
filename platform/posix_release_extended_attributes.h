// The extended attributes of a released file: access lists, file
// capabilities, security labels and the user's own.
#pragma once

namespace platform {

// Gives `to` exactly the extended attributes of `from`. A new file can get
// some of its own (an access list from the folder's default list), and they
// go. One that cannot be copied fails the release: security.capability, for
// one, needs a privilege of its own to set, and a released program must never
// lose a capability it had.
bool copy_extended_attributes(int from, int to);

}  // namespace platform
