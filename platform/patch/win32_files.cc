// Windows implementation of platform/patch/files.h, with the wide-character API.
//
// Windows has no handle on a folder to take steps relative to, and no file
// without a name: a folder is kept as its path, and a draft is written under
// a hidden name beside its final one (".NAME.deltarun"), then renamed onto
// it. Every file is opened with all three sharing modes, as a stream of the
// C library opens nothing else can rename or remove it while it is open; the
// installer holds the file it replaces open until after the rename. A held
// file is moved aside for NEW (platform/win32_move_aside.h), and a name that
// leads to a device is never opened (platform/patch/win32_device_names.h).
#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

#include "platform/patch/files.h"
#include "platform/patch/win32_device_names.h"
#include "platform/win32_move_aside.h"
#include "platform/win32_wide.h"

namespace platform {

struct Folder {
  char* path;  // UTF-8, as the caller wrote it
};

struct Draft {
  FILE* stream;
  HANDLE handle;      // the stream's own
  wchar_t* path;      // the name it takes
  wchar_t* hidden;    // the name it is written under
  bool named;         // something of ours stands at the hidden name
};

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// A stream on an open handle; the stream owns the handle from then on.
FILE* stream_of(HANDLE handle, int flags, const char* mode) {
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), flags | _O_BINARY);
  if (fd < 0) {
    CloseHandle(handle);
    return nullptr;
  }
  FILE* stream = _fdopen(fd, mode);
  if (!stream) _close(fd);
  return stream;
}

HANDLE open_for_reading(const wchar_t* path) {
  return CreateFileW(path, GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Whether a path converted for a call names a file at all: a text that
// was not UTF-8 names none, nor does a device, which is never read as OLD
// nor written as NEW.
bool names_a_file(const WideText& path) { return path.valid() && !names_a_device(path.get()); }

HANDLE handle_of(FILE* stream) { return reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream))); }

// A held file (a running program, a loaded library, a read-only file)
// cannot be replaced, but can be renamed: it goes to a hidden name beside
// its own, NEW takes its name, and the held file is let go of. Where NEW
// cannot take the name, the held file is put back.
bool put_in_place_of_held(const wchar_t* draft, const wchar_t* path) {
  wchar_t* aside = move_aside(path, L".old");
  if (!aside) return false;
  const bool placed = MoveFileExW(draft, path, MOVEFILE_WRITE_THROUGH) != 0;
  if (placed) {
    let_go_of(aside);
  } else {
    put_back(aside, path);
  }
  free(aside);
  return placed;
}

}  // namespace

FILE* open_file(const char* path) {
  const WideText wide(path);
  if (!names_a_file(wide)) return nullptr;
  const HANDLE handle = open_for_reading(wide.get());
  if (handle == INVALID_HANDLE_VALUE) return nullptr;
  return stream_of(handle, _O_RDONLY, "rb");
}

Opened open_folder_of(const char* path, Folder** opened) {
  *opened = nullptr;
  // No part of the path may lead to a device, its last part included: a
  // name whose folder cannot be opened is neither read nor written.
  const WideText whole(path);
  if (whole.valid() && names_a_device(whole.get())) return Opened::kNotFound;
  // The folder is what stands before the last slash or backslash; "C:\\"
  // and "\\" keep theirs, and a bare name is in ".".
  const char* separator = nullptr;
  for (const char* p = path; *p; ++p)
    if (parts_path(*p)) separator = p;
  size_t length = separator ? static_cast<size_t>(separator - path) : 1;
  if (separator && (length == 0 || path[length - 1] == ':')) ++length;
  Folder* folder = static_cast<Folder*>(malloc(sizeof(Folder)));
  char* folder_path = static_cast<char*>(malloc(length + 1));
  if (!folder || !folder_path) {
    free(folder);
    free(folder_path);
    return Opened::kNotFound;
  }
  if (separator) {
    memcpy(folder_path, path, length);
  } else {
    folder_path[0] = '.';
  }
  folder_path[length] = '\0';
  const WideText wide(folder_path);
  const DWORD attributes = wide.valid() ? GetFileAttributesW(wide.get()) : INVALID_FILE_ATTRIBUTES;
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    free(folder);
    free(folder_path);
    return Opened::kNotFound;
  }
  folder->path = folder_path;
  *opened = folder;
  return Opened::kOpened;
}

void close_folder(Folder* folder) {
  if (!folder) return;
  free(folder->path);
  free(folder);
}

bool exists_in(Folder* folder, const char* name) {
  const WideText wide(folder->path, name);
  return names_a_file(wide) && GetFileAttributesW(wide.get()) != INVALID_FILE_ATTRIBUTES;
}

Found open_regular_file(Folder* folder, const char* name, AtLink, FILE** stream) {
  *stream = nullptr;
  const WideText wide(folder->path, name);
  if (!names_a_file(wide)) return Found::kNothing;
  // An install that could not put back the file it had moved aside left it
  // hidden beside the name: the name is that file's again.
  put_back_left_aside(wide.get());
  const DWORD attributes = GetFileAttributesW(wide.get());
  if (attributes == INVALID_FILE_ATTRIBUTES) return Found::kNothing;
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return Found::kSomethingElse;
  const HANDLE handle = open_for_reading(wide.get());
  // A file that stands there but cannot be opened is no missing file.
  if (handle == INVALID_HANDLE_VALUE)
    return GetLastError() == ERROR_FILE_NOT_FOUND ? Found::kNothing : Found::kSomethingElse;
  // A device name (NUL, CON, COM1) opens a device wherever it is written.
  if (GetFileType(handle) != FILE_TYPE_DISK) {
    CloseHandle(handle);
    return Found::kSomethingElse;
  }
  *stream = stream_of(handle, _O_RDONLY, "rb");
  if (!*stream) return Found::kNothing;
  setvbuf(*stream, nullptr, _IONBF, 0);
  return Found::kRegularFile;
}

Draft* start_draft(Folder* folder, const char* name) {
  WideText path(folder->path, name);
  if (!names_a_file(path)) return nullptr;
  Draft* draft = static_cast<Draft*>(calloc(1, sizeof(Draft)));
  if (!draft) return nullptr;
  draft->path = path.release();
  draft->hidden = beside(draft->path, L".", L".deltarun");
  if (!draft->hidden) {
    discard_draft(draft);
    return nullptr;
  }
  // Whatever stands at the hidden name is left from a killed run.
  remove_name(draft->hidden);
  draft->handle = CreateFileW(draft->hidden, GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (draft->handle == INVALID_HANDLE_VALUE) {
    discard_draft(draft);
    return nullptr;
  }
  draft->named = true;
  draft->stream = stream_of(draft->handle, _O_RDWR, "w+b");
  if (!draft->stream) {
    draft->handle = INVALID_HANDLE_VALUE;
    discard_draft(draft);
    return nullptr;
  }
  return draft;
}

FILE* draft_stream(Draft* draft) { return draft->stream; }

FILE* read_draft(Draft* draft) {
  if (fflush(draft->stream) != 0) return nullptr;
  const HANDLE handle = open_for_reading(draft->hidden);
  if (handle == INVALID_HANDLE_VALUE) return nullptr;
  FILE* stream = stream_of(handle, _O_RDONLY, "rb");
  if (stream) setvbuf(stream, nullptr, _IONBF, 0);
  return stream;
}

bool stamp_draft(Draft* draft, int64_t utc_seconds) {
  fflush(draft->stream);
  // FILETIME counts 100 ns from 1601-01-01 UTC.
  const unsigned long long ticks = (static_cast<unsigned long long>(utc_seconds) + 11644473600ull) * 10000000ull;
  FILETIME written;
  written.dwLowDateTime = static_cast<DWORD>(ticks);
  written.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
  return SetFileTime(draft->handle, nullptr, nullptr, &written) != 0;
}

void give_draft_attributes(Draft* draft, FILE* model) {
  BY_HANDLE_FILE_INFORMATION wanted;
  if (!GetFileInformationByHandle(handle_of(model), &wanted)) return;
  if (!(wanted.dwFileAttributes & FILE_ATTRIBUTE_READONLY)) return;
  FILE_BASIC_INFO basic = {};  // times of 0 are left as they are
  basic.FileAttributes = FILE_ATTRIBUTE_READONLY;
  SetFileInformationByHandle(draft->handle, FileBasicInfo, &basic, sizeof basic);
}

// Windows has no call that starts a file's writing out without waiting for
// it; the flush that settles the draft does it all.
void start_writing_out(FILE*, uint64_t, uint64_t) {}

bool settle_draft(Draft* draft) {
  const bool written = fflush(draft->stream) == 0 && !ferror(draft->stream);
  return FlushFileBuffers(draft->handle) != 0 && written;
}

bool put_draft_in_place(Draft* draft) {
  if (!MoveFileExW(draft->hidden, draft->path, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    const DWORD error = GetLastError();
    if (error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION) return false;
    if (!put_in_place_of_held(draft->hidden, draft->path)) return false;
  }
  draft->named = false;  // the hidden name is gone with the rename
  return true;
}

void discard_draft(Draft* draft) {
  if (!draft) return;
  if (draft->stream) fclose(draft->stream);
  if (draft->named) remove_name(draft->hidden);
  free(draft->path);
  free(draft->hidden);
  free(draft);
}

Backup make_backup(Folder* from, const char* name, Folder* to, const char* backup_name) {
  const WideText path(from->path, name), backup(to->path, backup_name);
  if (!names_a_file(path) || !names_a_file(backup)) return Backup::kNone;
  if (CreateHardLinkW(backup.get(), path.get(), nullptr)) return Backup::kLinked;
  // A file system without links (FAT) says so; then the file is moved.
  const DWORD error = GetLastError();
  if (error != ERROR_INVALID_FUNCTION && error != ERROR_NOT_SUPPORTED) return Backup::kNone;
  return MoveFileExW(path.get(), backup.get(), MOVEFILE_WRITE_THROUGH) ? Backup::kMoved : Backup::kNone;
}

void undo_backup(Backup made, Folder* from, const char* name, Folder* to, const char* backup_name) {
  if (made == Backup::kNone) return;  // no backup was wanted: there may be no folder for one
  const WideText path(from->path, name), backup(to->path, backup_name);
  // A second link of a running program cannot be removed, but can be
  // renamed: it goes aside, to be removed once nothing holds it. A moved
  // file is put back by every way there is.
  if (made == Backup::kLinked && !remove_name(backup.get())) {
    wchar_t* aside = move_aside(backup.get(), L".gone");
    if (aside) let_go_of(aside);
    free(aside);
  }
  if (made == Backup::kMoved) put_back(backup.get(), path.get());
}

bool file_size(FILE* stream, uint64_t* size) {
  const HANDLE file = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
  LARGE_INTEGER bytes;
  if (file == INVALID_HANDLE_VALUE || !GetFileSizeEx(file, &bytes) || bytes.QuadPart < 0) return false;
  *size = static_cast<uint64_t>(bytes.QuadPart);
  return true;
}

// A read at an offset on a handle opened for synchronous work moves the
// handle's position too, which the header allows.
size_t read_at(FILE* stream, void* into, size_t n, uint64_t offset) {
  const HANDLE file = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
  if (file == INVALID_HANDLE_VALUE) return 0;
  size_t done = 0;
  while (done < n) {
    const size_t left = n - done;
    const DWORD want = left < 0x40000000u ? static_cast<DWORD>(left) : 0x40000000u;
    OVERLAPPED at = {};
    at.Offset = static_cast<DWORD>(offset + done);
    at.OffsetHigh = static_cast<DWORD>((offset + done) >> 32);
    DWORD got = 0;
    if (!ReadFile(file, static_cast<char*>(into) + done, want, &got, &at) || got == 0) break;
    done += got;
  }
  return done;
}

void* allocate_memory(size_t size) { return malloc(size); }

void release_memory(void* memory) { free(memory); }

}  // namespace platform
