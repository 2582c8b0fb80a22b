// Windows implementation of platform/release/module_release.h.
//
// Windows refuses to write or replace the file of a running program or a
// loaded library, but lets it be renamed: the file goes to a unique hidden
// name in its folder, where running programs keep it, and a copy with its
// attributes and times, made beside, takes its name, free to be rewritten.
// The moved file is removed at once when nothing holds it, else at the next
// restart where the rights allow that (MOVEFILE_DELAY_UNTIL_REBOOT needs an
// administrator), else it stays, hidden, to be removed later. Any failure
// puts the file back at its path, silently.
#include <stdlib.h>
#include <windows.h>

#include "platform/release/module_release.h"
#include "platform/win32_move_aside.h"
#include "platform/win32_wide.h"

namespace platform {

void release_module(const char* utf8_path, LinkNotFollowed* not_followed) {
  *not_followed = LinkNotFollowed();
  const WideText path(utf8_path);
  if (!path.valid()) return;
  // A regular file only: a folder, a device, a link itself are passed over.
  const HANDLE file = CreateFileW(path.get(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  BY_HANDLE_FILE_INFORMATION original;
  const bool regular = GetFileType(file) == FILE_TYPE_DISK && GetFileInformationByHandle(file, &original) &&
                       !(original.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT));
  CloseHandle(file);
  if (!regular) return;

  wchar_t* aside = move_aside(path.get(), L".released");
  if (!aside) return;
  if (!copy_back(aside, path.get())) put_back(aside, path.get());
  free(aside);
}

}  // namespace platform
