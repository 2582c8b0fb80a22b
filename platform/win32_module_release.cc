// Windows implementation of platform/module_release.h.
//
// Windows refuses to write or replace the file of a running program or a
// loaded library, but lets it be renamed: the file goes to a unique hidden
// name in its folder, where running programs keep it, and a copy with its
// attributes and times takes its name, free to be rewritten. The moved file
// is removed at once when nothing holds it, else at the next restart where
// the rights allow that (MOVEFILE_DELAY_UNTIL_REBOOT needs an administrator),
// else it stays, hidden, to be removed later. Any failure leaves the path as
// it was, silently.
#include <stdlib.h>
#include <windows.h>

#include "platform/module_release.h"
#include "platform/win32_wide.h"

namespace platform {

namespace {

// "FOLDER\.NAME.PID-N.released" for `path`.
wchar_t* aside_name(const wchar_t* path, unsigned attempt) {
  wchar_t tail[48];
  wchar_t* end = tail + sizeof tail / sizeof tail[0];
  const wchar_t suffix[] = L".released";
  end -= sizeof suffix / sizeof suffix[0];
  for (size_t i = 0; i < sizeof suffix / sizeof suffix[0]; ++i) end[i] = suffix[i];
  unsigned value = attempt;
  do *--end = static_cast<wchar_t>(L'0' + value % 10); while ((value /= 10) > 0);
  *--end = L'-';
  value = GetCurrentProcessId();
  do *--end = static_cast<wchar_t>(L'0' + value % 10); while ((value /= 10) > 0);
  *--end = L'.';
  const wchar_t* separator = last_separator(path);
  const size_t folder_length = separator ? static_cast<size_t>(separator - path) + 1 : 0;
  wchar_t* folder = static_cast<wchar_t*>(malloc((folder_length + 2) * sizeof(wchar_t)));
  if (!folder) return nullptr;
  for (size_t i = 0; i < folder_length; ++i) folder[i] = path[i];
  folder[folder_length] = L'.';
  folder[folder_length + 1] = L'\0';
  wchar_t* aside = joined(folder, path + folder_length, end);
  free(folder);
  return aside;
}

// Gives the copy at `path` the times of the original.
void copy_times(const wchar_t* path, const BY_HANDLE_FILE_INFORMATION& original) {
  const HANDLE copy = CreateFileW(path, FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (copy == INVALID_HANDLE_VALUE) return;
  SetFileTime(copy, &original.ftCreationTime, &original.ftLastAccessTime, &original.ftLastWriteTime);
  CloseHandle(copy);
}

}  // namespace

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

  wchar_t* aside = nullptr;
  for (unsigned attempt = 0; attempt < 1000 && !aside; ++attempt) {
    aside = aside_name(path.get(), attempt);
    if (!aside) return;
    if (MoveFileExW(path.get(), aside, MOVEFILE_WRITE_THROUGH)) break;
    const DWORD error = GetLastError();
    free(aside);
    aside = nullptr;
    if (error != ERROR_ALREADY_EXISTS && error != ERROR_FILE_EXISTS) return;
  }
  if (!aside) return;
  // CopyFileW keeps the contents, the attributes and the last-write time;
  // the other two times are set after.
  if (!CopyFileW(aside, path.get(), TRUE)) {
    DeleteFileW(path.get());  // what a failed copy may have begun
    MoveFileExW(aside, path.get(), MOVEFILE_WRITE_THROUGH);
    free(aside);
    return;
  }
  copy_times(path.get(), original);
  SetFileAttributesW(aside, (original.dwFileAttributes & ~FILE_ATTRIBUTE_READONLY) | FILE_ATTRIBUTE_HIDDEN);
  if (!DeleteFileW(aside)) {
    SetFileAttributesW(aside, original.dwFileAttributes | FILE_ATTRIBUTE_HIDDEN);
    MoveFileExW(aside, nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
  }
  free(aside);
}

}  // namespace platform
