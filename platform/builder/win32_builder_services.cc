// Windows implementation of platform/builder/builder_services.h.
#include <errno.h>
#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

#include "platform/builder/builder_services.h"
#include "platform/builder/win32_errno.h"
#include "platform/win32_wide.h"

namespace platform {

namespace {

// The paths to remove when the console asks the program to end. The
// handler runs on a thread of its own, so the list is changed and read under
// one lock.
CRITICAL_SECTION removed_lock;
wchar_t** removed_paths = nullptr;
size_t removed_count = 0;
size_t removed_capacity = 0;
bool handler_installed = false;

BOOL WINAPI remove_on_event(DWORD) {
  EnterCriticalSection(&removed_lock);
  for (size_t i = 0; i < removed_count; ++i) DeleteFileW(removed_paths[i]);
  removed_count = 0;
  LeaveCriticalSection(&removed_lock);
  return FALSE;  // the next handler, the system's own, ends the process
}

}  // namespace

bool stderr_is_terminal() {
  DWORD mode;
  return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

std::FILE* create_removed_on_signal(const char* path) {
  const WideText wide(path);
  if (!wide.valid()) {
    errno = ENOENT;
    return nullptr;
  }
  if (!handler_installed) {
    InitializeCriticalSection(&removed_lock);
    SetConsoleCtrlHandler(remove_on_event, TRUE);
    handler_installed = true;
  }
  EnterCriticalSection(&removed_lock);
  std::FILE* stream = nullptr;
  if (removed_count == removed_capacity) {
    const size_t capacity = removed_capacity ? removed_capacity * 2 : 8;
    wchar_t** grown = static_cast<wchar_t**>(realloc(removed_paths, capacity * sizeof(wchar_t*)));
    if (grown) {
      removed_paths = grown;
      removed_capacity = capacity;
    }
  }
  wchar_t* copy = removed_count < removed_capacity ? joined(wide.get(), L"") : nullptr;
  if (!copy) {
    errno = ENOMEM;
  } else {
    const HANDLE handle = CreateFileW(wide.get(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                      CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      errno = errno_of(GetLastError());
    } else {
      const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY);
      if (fd < 0) CloseHandle(handle);
      stream = fd >= 0 ? _fdopen(fd, "wb") : nullptr;
      if (!stream && fd >= 0) _close(fd);
      if (!stream) DeleteFileW(wide.get());
    }
    if (stream) {
      removed_paths[removed_count++] = copy;
    } else {
      free(copy);
    }
  }
  LeaveCriticalSection(&removed_lock);
  return stream;
}

void forget_on_signal(const char* path) {
  if (!handler_installed) return;
  const WideText wide(path);
  EnterCriticalSection(&removed_lock);
  for (size_t i = 0; i < removed_count; ++i) {
    if (wcscmp(removed_paths[i], wide.get()) != 0) continue;
    free(removed_paths[i]);
    removed_paths[i] = removed_paths[--removed_count];
    break;
  }
  LeaveCriticalSection(&removed_lock);
}

// Large pages need a right that ordinary users lack: ordinary memory.
void* allocate_large(size_t bytes) { return malloc(bytes == 0 ? 1 : bytes); }
void free_large(void* memory, size_t) { free(memory); }

}  // namespace platform
