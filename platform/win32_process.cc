// Windows implementation of platform/process.h.
#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#include <stdlib.h>
#include <windows.h>

#include "platform/process.h"
#include "platform/win32_wide.h"

namespace platform {

// Windows has no SIGPIPE: a write to a reader that went away fails, and the
// program goes on. What the process needs set up instead is that the
// standard streams carry the program's bytes as they are: the C library
// would turn each LF into CR LF, and the text already holds its own.
void fail_writes_instead_of_stopping() {
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
}

const char* platform_name() { return "Windows"; }

namespace {

// The C library's own reading of the wide command line (msvcrt.dll).
struct StartInfo {
  int new_mode;
};
extern "C" __declspec(dllimport) int __wgetmainargs(int* argc, wchar_t*** argv, wchar_t*** environment,
                                                    int expand_wildcards, StartInfo* start);

}  // namespace

char** utf8_arguments(int argc, char** argv) {
  int count = 0;
  wchar_t** wide = nullptr;
  wchar_t** environment = nullptr;
  StartInfo start = {0};
  if (__wgetmainargs(&count, &wide, &environment, 0, &start) != 0 || !wide || count != argc) return argv;
  char** utf8 = static_cast<char**>(calloc(static_cast<size_t>(count) + 1, sizeof(char*)));
  if (!utf8) return argv;
  for (int i = 0; i < count; ++i) {
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
    utf8[i] = bytes > 0 ? static_cast<char*>(malloc(static_cast<size_t>(bytes))) : nullptr;
    if (!utf8[i] || !to_utf8(wide[i], utf8[i], static_cast<size_t>(bytes))) return argv;
  }
  return utf8;
}

namespace {

// The console's events, by the POSIX signal they stand for, so that exit
// statuses are the same as on Linux: Ctrl-C and Ctrl-Break are SIGINT (2),
// a closed console window, a logoff and a shutdown SIGHUP (1).
constexpr int kSigHup = 1, kSigInt = 2;

volatile LONG stop_signal = 0;

BOOL WINAPI note_interruption(DWORD event) {
  const bool interrupt = event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT;
  InterlockedExchange(&stop_signal, interrupt ? kSigInt : kSigHup);
  // The system ends the process as soon as this returns from a closing
  // event, so it waits here while the current module ends, as long as the
  // system lets it (a few seconds); the main thread ends the process.
  if (!interrupt) Sleep(INFINITE);
  return TRUE;
}

// The mutex that keeps installs in one folder to one at a time: named by
// the folder's full path, letters folded, since the name is per machine
// session.
HANDLE folder_mutex() {
  wchar_t folder[MAX_PATH * 4];
  const DWORD length = GetCurrentDirectoryW(sizeof folder / sizeof folder[0], folder);
  if (length == 0 || length >= sizeof folder / sizeof folder[0]) return nullptr;
  // Letters folded as the file system folds them, for the letters of most
  // paths; another spelling of a rarer letter merely makes a second lock.
  for (DWORD i = 0; i < length; ++i)
    if (folder[i] >= L'a' && folder[i] <= L'z') folder[i] = static_cast<wchar_t>(folder[i] - 32);
  // FNV-1a of the path: a mutex name has no backslash and a length limit.
  unsigned long long hash = 14695981039346656037ull;
  for (DWORD i = 0; i < length; ++i) {
    hash ^= folder[i];
    hash *= 1099511628211ull;
  }
  wchar_t name[64] = L"Local\\deltarun-";
  wchar_t* end = name + wcslen(name);
  for (int shift = 60; shift >= 0; shift -= 4) *end++ = L"0123456789abcdef"[(hash >> shift) & 15];
  *end = L'\0';
  return CreateMutexW(nullptr, FALSE, name);
}

}  // namespace

void defer_interruptions() { SetConsoleCtrlHandler(note_interruption, TRUE); }

int interruption() { return static_cast<int>(stop_signal); }

bool wait_for_folder() {
  const HANDLE mutex = folder_mutex();
  if (!mutex) return true;
  // Polled rather than waited for in one call, so that an interruption ends
  // the wait. A mutex left by a process that ended is ours at once.
  for (;;) {
    const DWORD got = WaitForSingleObject(mutex, 50);
    if (got == WAIT_OBJECT_0 || got == WAIT_ABANDONED) return true;  // held until the program ends
    if (got != WAIT_TIMEOUT) return true;
    if (stop_signal) return false;
  }
}

bool own_executable_path(char* path, size_t capacity) {
  if (capacity == 0) return false;
  // Grown until the whole path fits: a long path can exceed MAX_PATH.
  for (DWORD units = MAX_PATH;; units *= 2) {
    wchar_t* wide = static_cast<wchar_t*>(malloc(units * sizeof(wchar_t)));
    if (!wide) return false;
    const DWORD length = GetModuleFileNameW(nullptr, wide, units);
    if (length == 0) {
      free(wide);
      return false;
    }
    if (length < units) {
      const bool fits = to_utf8(wide, path, capacity);
      free(wide);
      return fits;
    }
    free(wide);
    if (units >= 32768) return false;
  }
}

bool stdout_is_character_device() { return GetFileType(GetStdHandle(STD_OUTPUT_HANDLE)) == FILE_TYPE_CHAR; }

}  // namespace platform
