// Names that Windows opens as devices rather than as files in a folder. A
// patch installs files: a name that leads to a device is never read as OLD
// nor written as NEW, whatever the device.
#pragma once

namespace platform {

// True when `path` (UTF-16) leads to a device: a path in the device
// namespace ("\\.\" and "\\?\" or "\??\" followed by anything but a drive's
// folder or a UNC share), or a part of the path that Windows reserves for a
// device (CON, PRN, AUX, NUL, COM0 to COM9, LPT0 to LPT9, with the
// superscript digits too, CONIN$, CONOUT$) in any case, also followed by an
// extension, a colon or trailing dots and spaces ("nul.txt", "Com1 ").
bool names_a_device(const wchar_t* path);

}  // namespace platform
