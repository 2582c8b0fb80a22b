// Windows implementation of platform/builder/builder_files.h. A folder is held by
// its path: each name under it is looked at before it is opened, and a
// reparse point (a symbolic link or a junction) is never opened through.
#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>
#include <windows.h>

#include "platform/builder/builder_files.h"
#include "platform/builder/win32_errno.h"
#include "platform/win32_wide.h"

namespace platform {

// Opens folders and input files by path, lists a folder's entries and reads a file's bytes,
// reporting what it finds as EntryFacts. A root becomes a TreeFolder that owns its path string,
// and subfolders and files are reached by joining a name to that path, so no system handle stays
// open for a folder. An input file does keep a handle, through which its later facts and reads go.
// Opening reports an OpenResult, with the reason in errno for kFailed. What an open call hands out
// must go back to the matching close function.
struct TreeFolder {
  wchar_t* path;
};

// Made by open_input_file and owned by the caller until close_input_file closes the handle and
// frees it.
struct InputFile {
  HANDLE handle;
  // Taken by the name before the file was opened: opening it may read it,
  // which moves its access time.
  FileTimes times;
};

namespace {

// FILETIME counts 100 ns from 1601-01-01 UTC.
int64_t seconds_of(const FILETIME& time) {
  const uint64_t ticks = (static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
  // The division drops fractions of a second. 116444736000000000 ticks become 11644473600 s and so
  // 0, the start of 1970. The cast to signed comes before the subtraction so that earlier times
  // turn negative instead of wrapping.
  return static_cast<int64_t>(ticks / 10000000u) - 11644473600;
}

bool ends_with(const wchar_t* name, const wchar_t* tail) {
  const size_t length = wcslen(name), tail_length = wcslen(tail);
  // The length test comes first, since a name shorter than the tail would put the pointer before
  // its start. Case is ignored: SETUP.EXE ends with .exe.
  return length >= tail_length && _wcsicmp(name + length - tail_length, tail) == 0;
}

// The bits the C library's stat gives: readable always, writable unless
// read-only, runnable for a folder and a program, the owner's bits copied
// to the group's and the others'.
unsigned mode_of(DWORD attributes, const wchar_t* name) {
  unsigned owner = 04;
  if (!(attributes & FILE_ATTRIBUTE_READONLY)) owner |= 02;
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) || ends_with(name, L".exe") || ends_with(name, L".com") ||
      ends_with(name, L".bat") || ends_with(name, L".cmd"))
    owner |= 01;
  // A writable text file has owner 6 and gives 0666, a read-only one 0444, a writable program or
  // folder 0777.
  return owner << 6 | owner << 3 | owner;
}

// The reparse bit is tested first because a junction or a link to a folder carries the directory
// bit too, and would otherwise pass for a real folder.
EntryKind kind_of(DWORD attributes) {
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return EntryKind::kLink;
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return EntryKind::kFolder;
  return EntryKind::kRegular;
}

void fill_from_handle(const BY_HANDLE_FILE_INFORMATION& info, const wchar_t* name, EntryFacts* facts) {
  facts->kind = kind_of(info.dwFileAttributes);
  facts->mode = mode_of(info.dwFileAttributes, name);
  facts->size = facts->kind == EntryKind::kRegular
                    ? (static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow
                    : 0;
  // Volume serial number and file index together tell whether two paths lead to the same file; the
  // index alone is unique only within its volume.
  facts->identity = {info.dwVolumeSerialNumber,
                     (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
  facts->times = {seconds_of(info.ftLastWriteTime), seconds_of(info.ftLastAccessTime)};
}

// Call it straight after the lookup that failed, before another system call can replace the last
// error. errno is set only for kFailed, not for kMissing.
OpenResult failed_lookup() {
  const DWORD error = GetLastError();
  if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return OpenResult::kMissing;
  errno = errno_of(error);
  return OpenResult::kFailed;
}

// `path` as a folder that is held from now on; it is handed over.
OpenResult hold_folder(wchar_t* path, TreeFolder** folder) {
  const DWORD attributes = GetFileAttributesW(path);
  OpenResult result = OpenResult::kOpened;
  if (attributes == INVALID_FILE_ATTRIBUTES)
    result = failed_lookup();
  else if (!(attributes & FILE_ATTRIBUTE_DIRECTORY))
    result = OpenResult::kWrongKind;
  else if (!(*folder = static_cast<TreeFolder*>(malloc(sizeof(TreeFolder))))) {
    errno = ENOMEM;
    result = OpenResult::kFailed;
  }
  // The path is owned here from the call on, so each failure frees it and the caller must not
  // touch it again.
  if (result != OpenResult::kOpened) {
    free(path);
    return result;
  }
  (*folder)->path = path;
  return OpenResult::kOpened;
}

// `name` in `folder`, or `name` alone; null when no memory is left or the
// name is not valid UTF-8.
wchar_t* path_in(const TreeFolder* folder, const char* name) {
  WideText wide(name);
  if (!wide.valid()) return nullptr;
  // Both returns hand the caller a string of its own, to be released with free.
  if (!folder) return wide.release();
  return joined(folder->path, L"\\", wide.get());
}

}  // namespace

OpenResult open_tree_root(const char* path, TreeFolder** folder) {
  *folder = nullptr;
  wchar_t* wide = path_in(nullptr, path);
  if (!wide) return OpenResult::kMissing;
  return hold_folder(wide, folder);
}

OpenResult open_tree_folder(const TreeFolder& parent, const char* name, TreeFolder** folder) {
  *folder = nullptr;
  wchar_t* path = path_in(&parent, name);
  if (!path) return OpenResult::kMissing;
  // This asks about the entry itself, not a link's target. The test stands here because
  // hold_folder does not look for reparse points.
  const DWORD attributes = GetFileAttributesW(path);
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    free(path);
    return OpenResult::kLink;
  }
  return hold_folder(path, folder);
}

void close_tree_folder(TreeFolder* folder) {
  if (!folder) return;
  free(folder->path);
  free(folder);
}

bool tree_folder_facts(const TreeFolder& folder, EntryFacts* facts) {
  // Backup semantics are what lets CreateFileW open a folder at all, and the reparse flag makes it
  // open the entry itself. Asking only for attributes and sharing everything keeps others' work on
  // the folder undisturbed.
  const HANDLE handle = CreateFileW(folder.path, FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    errno = errno_of(GetLastError());
    return false;
  }
  BY_HANDLE_FILE_INFORMATION info;
  const bool ok = GetFileInformationByHandle(handle, &info) != 0;
  if (ok) fill_from_handle(info, folder.path, facts);
  CloseHandle(handle);
  if (!ok) errno = EIO;
  return ok;
}

bool list_tree_folder(const TreeFolder& folder, EachEntry each, void* context) {
  wchar_t* pattern = joined(folder.path, L"\\*");
  if (!pattern) {
    errno = ENOMEM;
    return false;
  }
  WIN32_FIND_DATAW found;
  const HANDLE search = FindFirstFileW(pattern, &found);
  free(pattern);
  if (search == INVALID_HANDLE_VALUE) {
    errno = errno_of(GetLastError());
    return false;
  }
  bool ok = true;
  do {
    if (wcscmp(found.cFileName, L".") == 0 || wcscmp(found.cFileName, L"..") == 0) continue;
    // A found name has at most 260 UTF-16 units of at most 3 UTF-8 bytes each, 780 in all, so 1040
    // bytes hold it with its end. The buffer is reused for the next entry: the callback must copy
    // what it wants to keep.
    char name[MAX_PATH * 4];
    if (!to_utf8(found.cFileName, name, sizeof name)) {
      errno = EIO;
      ok = false;
      break;
    }
    EntryFacts facts;
    facts.kind = kind_of(found.dwFileAttributes);
    facts.mode = mode_of(found.dwFileAttributes, found.cFileName);
    facts.size = facts.kind == EntryKind::kRegular
                     ? (static_cast<uint64_t>(found.nFileSizeHigh) << 32) | found.nFileSizeLow
                     : 0;
    facts.times = {seconds_of(found.ftLastWriteTime), seconds_of(found.ftLastAccessTime)};
    each(context, name, facts);  // identity unknown: the search does not give it
  } while (FindNextFileW(search, &found));
  // FindNextFileW returns zero both at the end and on failure, and only the last error tells them
  // apart. After a break the last error says nothing about the search, hence the test of ok first.
  // Entries already passed to the callback are not taken back.
  if (ok && GetLastError() != ERROR_NO_MORE_FILES) {
    errno = errno_of(GetLastError());
    ok = false;
  }
  FindClose(search);
  return ok;
}

bool read_link_in(const TreeFolder&, const char*, char* text, size_t capacity, size_t* length) {
  // What a reparse point holds is not read here: it is shown as empty.
  if (capacity > 0) text[0] = '\0';
  *length = 0;
  return true;
}

OpenResult open_input_file(const TreeFolder* folder, const char* name, InputFile** file) {
  *file = nullptr;
  wchar_t* path = path_in(folder, name);
  if (!path) return OpenResult::kMissing;
  WIN32_FILE_ATTRIBUTE_DATA data;
  const DWORD attributes =
      GetFileAttributesExW(path, GetFileExInfoStandard, &data) ? data.dwFileAttributes : INVALID_FILE_ATTRIBUTES;
  OpenResult result = OpenResult::kOpened;
  HANDLE handle = INVALID_HANDLE_VALUE;
  if (attributes == INVALID_FILE_ATTRIBUTES)
    result = failed_lookup();
  else if (attributes & FILE_ATTRIBUTE_REPARSE_POINT)
    result = OpenResult::kLink;
  else if (attributes & FILE_ATTRIBUTE_DIRECTORY)
    result = OpenResult::kWrongKind;
  else {
    // Opened as the entry itself: a link put there since is not followed.
    handle = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    BY_HANDLE_FILE_INFORMATION info;
    if (handle == INVALID_HANDLE_VALUE) {
      errno = errno_of(GetLastError());
      result = OpenResult::kFailed;
    } else if (GetFileType(handle) != FILE_TYPE_DISK || !GetFileInformationByHandle(handle, &info) ||
               (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))) {
      result = OpenResult::kWrongKind;
    } else if (!(*file = static_cast<InputFile*>(malloc(sizeof(InputFile))))) {
      errno = ENOMEM;
      result = OpenResult::kFailed;
    }
  }
  free(path);
  if (result != OpenResult::kOpened) {
    // Reached with an open handle when the second check or the allocation failed; *file is still
    // null then.
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    return result;
  }
  (*file)->handle = handle;
  (*file)->times = {seconds_of(data.ftLastWriteTime), seconds_of(data.ftLastAccessTime)};
  return OpenResult::kOpened;
}

void close_input_file(InputFile* file) {
  if (!file) return;
  CloseHandle(file->handle);
  free(file);
}

bool input_facts(const InputFile& file, EntryFacts* facts) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(file.handle, &info)) {
    errno = errno_of(GetLastError());
    return false;
  }
  fill_from_handle(info, L"", facts);
  // Replaces the times just read through the handle with those saved before opening, which reading
  // has not moved.
  facts->times = file.times;
  return true;
}

int64_t read_input(InputFile& file, void* into, size_t length) {
  // ReadFile takes a 32-bit count. Without the cap, a length of 4 GiB would be cut to 0 and look
  // like the end of the file. One call thus gives at most 1 GiB, and callers must go on until it
  // returns 0, the end, or -1.
  const DWORD asked = length > (DWORD{1} << 30) ? DWORD{1} << 30 : static_cast<DWORD>(length);
  DWORD got = 0;
  if (!ReadFile(file.handle, into, asked, &got, nullptr)) {
    errno = errno_of(GetLastError());
    return -1;
  }
  return got;
}

}  // namespace platform
