// Windows implementation of platform/win32_move_aside.h.
#include "platform/win32_move_aside.h"

#include <stdlib.h>
#include <windows.h>

#include "platform/win32_wide.h"

namespace platform {

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// How long the folder part of `path` is, with its separator: 0 for a bare
// name.
size_t folder_length(const wchar_t* path) {
  const wchar_t* separator = last_separator(path);
  return separator ? static_cast<size_t>(separator - path) + 1 : 0;
}

// ".NAME.PID-ATTEMPT" and `suffix` beside `path`: unique to this process,
// and so to this install.
wchar_t* aside_name(const wchar_t* path, unsigned attempt, const wchar_t* suffix) {
  wchar_t number[32];
  wchar_t* end = number + sizeof number / sizeof number[0];
  *--end = L'\0';
  unsigned value = attempt;
  do *--end = static_cast<wchar_t>(L'0' + value % 10); while ((value /= 10) > 0);
  *--end = L'-';
  value = GetCurrentProcessId();
  do *--end = static_cast<wchar_t>(L'0' + value % 10); while ((value /= 10) > 0);
  *--end = L'.';
  wchar_t* tail = joined(end, suffix);
  wchar_t* aside = tail ? beside(path, L".", tail) : nullptr;
  free(tail);
  return aside;
}

// Whether two names are one to the file system: Windows compares names
// without regard to case, letter by letter through all of Unicode.
bool one_name(const wchar_t* a, int a_length, const wchar_t* b, int b_length) {
  return CompareStringOrdinal(a, a_length, b, b_length, TRUE) == CSTR_EQUAL;
}

// Whether another name of the folder answers to the last part of `path`
// as well: a folder that tells case apart (a case-sensitive folder, a share
// served from one, wine) may hold "Foo.txt" beside "foo.txt", while looking
// a name up finds either. A folder that cannot be listed may hold one.
bool shares_its_name(const wchar_t* path) {
  wchar_t* pattern = in_folder_of(path, L"*");
  if (!pattern) return true;
  WIN32_FIND_DATAW found;
  const HANDLE search = FindFirstFileExW(pattern, FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
  free(pattern);
  if (search == INVALID_HANDLE_VALUE) return true;
  const wchar_t* name = path + folder_length(path);
  unsigned answering = 0;
  do {
    if (one_name(found.cFileName, -1, name, -1)) ++answering;
  } while (answering < 2 && FindNextFileW(search, &found));
  FindClose(search);
  return answering > 1;
}

// Whether `found` is ".NAME.PID-N.old" or ".released" for the NAME `name`,
// `length` characters long: a file that was moved aside.
bool moved_aside_from(const wchar_t* found, const wchar_t* name, int length) {
  if (found[0] != L'.' || wcslen(found) < static_cast<size_t>(length) + 1 ||
      !one_name(found + 1, length, name, length))
    return false;
  const wchar_t* p = found + 1 + length;
  static const wchar_t kBeforeNumbers[] = L".-";  // ".PID-N"
  for (const wchar_t* separator = kBeforeNumbers; *separator; ++separator) {
    if (*p++ != *separator || *p < L'0' || *p > L'9') return false;
    while (*p >= L'0' && *p <= L'9') ++p;
  }
  return one_name(p, -1, L".old", -1) || one_name(p, -1, L".released", -1);
}

// When the file at `path` last changed its name or attributes; 0 where that
// cannot be told.
long long changed_at(const wchar_t* path) {
  const HANDLE file = CreateFileW(path, FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 0;
  FILE_BASIC_INFO basic;
  const bool told = GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof basic) != 0;
  CloseHandle(file);
  return told ? basic.ChangeTime.QuadPart : 0;
}

}  // namespace

wchar_t* move_aside(const wchar_t* path, const wchar_t* suffix) {
  if (shares_its_name(path)) return nullptr;
  for (unsigned attempt = 0; attempt < 1000; ++attempt) {
    wchar_t* aside = aside_name(path, attempt, suffix);
    if (!aside) return nullptr;
    if (MoveFileExW(path, aside, MOVEFILE_WRITE_THROUGH)) return aside;
    const DWORD error = GetLastError();
    free(aside);
    if (error != ERROR_ALREADY_EXISTS && error != ERROR_FILE_EXISTS) return nullptr;
  }
  return nullptr;
}

bool copy_back(const wchar_t* aside, const wchar_t* path) {
  WIN32_FILE_ATTRIBUTE_DATA original;
  if (!GetFileAttributesExW(aside, GetFileExInfoStandard, &original)) return false;
  wchar_t* copy = joined(aside, L".copy");
  if (!copy) return false;
  // CopyFileExW keeps the contents, the attributes and the last-write time;
  // the other two times are given after.
  bool back = CopyFileExW(aside, copy, nullptr, nullptr, nullptr, COPY_FILE_FAIL_IF_EXISTS | COPY_FILE_NO_BUFFERING);
  if (!back && GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS) remove_name(copy);
  if (back) {
    const HANDLE file = CreateFileW(copy, FILE_WRITE_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      SetFileTime(file, &original.ftCreationTime, &original.ftLastAccessTime, &original.ftLastWriteTime);
      CloseHandle(file);
    }
    back = MoveFileExW(copy, path, MOVEFILE_WRITE_THROUGH) != 0;
    if (!back) remove_name(copy);
  }
  free(copy);
  if (back) let_go_of(aside);
  return back;
}

void let_go_of(const wchar_t* aside) {
  const DWORD attributes = GetFileAttributesW(aside);
  if (remove_name(aside)) return;
  if (attributes != INVALID_FILE_ATTRIBUTES) SetFileAttributesW(aside, attributes | FILE_ATTRIBUTE_HIDDEN);
  MoveFileExW(aside, nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
}

bool put_back(const wchar_t* aside, const wchar_t* path) {
  if (MoveFileExW(aside, path, MOVEFILE_WRITE_THROUGH)) return true;
  // Something may hold the hidden name open without letting it be renamed;
  // a second link or a copy needs no rename of it.
  if (CreateHardLinkW(path, aside, nullptr)) {
    let_go_of(aside);
    return true;
  }
  return copy_back(aside, path);
}

void put_back_left_aside(const wchar_t* path) {
  if (GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES || GetLastError() != ERROR_FILE_NOT_FOUND) return;
  const wchar_t* name = path + folder_length(path);
  const size_t length = wcslen(name);
  // A name with a wildcard is no file's name; it would widen the search.
  if (length == 0 || length > 0x7fff || wcspbrk(name, L"*?<>\"")) return;
  wchar_t* pattern = beside(path, L".", L".*");
  if (!pattern) return;
  WIN32_FIND_DATAW found;
  const HANDLE search = FindFirstFileExW(pattern, FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
  free(pattern);
  if (search == INVALID_HANDLE_VALUE) return;
  wchar_t* last = nullptr;
  long long last_changed = 0;
  do {
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ||
        !moved_aside_from(found.cFileName, name, static_cast<int>(length)))
      continue;
    wchar_t* candidate = in_folder_of(path, found.cFileName);
    if (!candidate) continue;
    const long long changed = changed_at(candidate);
    if (!last || changed > last_changed) {
      free(last);
      last = candidate;
      last_changed = changed;
    } else {
      free(candidate);
    }
  } while (FindNextFileW(search, &found));
  FindClose(search);
  if (last) put_back(last, path);
  free(last);
}

bool remove_name(const wchar_t* path) {
  if (DeleteFileW(path)) return true;
  // The read-only attribute belongs to the file, not to the name, so it
  // comes back at once for the file's other links (a backup), while the
  // name being removed is already going.
  const DWORD attributes = GetFileAttributesW(path);
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_READONLY)) return false;
  const HANDLE file = CreateFileW(path, DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, kShareAll, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  FILE_BASIC_INFO basic = {};  // times of 0 are left as they are
  basic.FileAttributes = attributes & ~FILE_ATTRIBUTE_READONLY;
  if (basic.FileAttributes == 0) basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
  SetFileInformationByHandle(file, FileBasicInfo, &basic, sizeof basic);
  FILE_DISPOSITION_INFO disposition = {TRUE};
  const bool removed = SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition) != 0;
  basic.FileAttributes = attributes;
  SetFileInformationByHandle(file, FileBasicInfo, &basic, sizeof basic);
  CloseHandle(file);
  return removed;
}

}  // namespace platform
