// Windows implementation of the file views of platform/files.h. Windows
// refuses to cut short a file while a view of it is mapped
// (ERROR_USER_MAPPED_FILE), so a view never loses its pages and the work
// needs no guard.
#include <io.h>
#include <stdio.h>
#include <windows.h>

#include "platform/files.h"

namespace platform {

namespace {

const uint8_t kNoBytes[1] = {};

}  // namespace

bool map_file(FILE* stream, FileView* view) {
  view->bytes = kNoBytes;
  view->size = 0;
  const HANDLE file = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
  LARGE_INTEGER size;
  if (file == INVALID_HANDLE_VALUE || !GetFileSizeEx(file, &size) || size.QuadPart < 0) return false;
  if (size.QuadPart == 0) return true;  // an empty file cannot be mapped
  if (static_cast<uint64_t>(size.QuadPart) > SIZE_MAX) return false;
  const HANDLE mapping = CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
  if (!mapping) return false;
  void* bytes = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
  CloseHandle(mapping);  // the view keeps the mapping
  if (!bytes) return false;
  view->bytes = static_cast<const uint8_t*>(bytes);
  view->size = static_cast<uint64_t>(size.QuadPart);
  return true;
}

void unmap_file(FileView* view) {
  if (view->size > 0) UnmapViewOfFile(view->bytes);
  view->bytes = kNoBytes;
  view->size = 0;
}

bool run_guarded(void (*work)(void*), void* context) {
  work(context);
  return true;
}

namespace {

struct SecondWork {
  void (*work)(void*);
  void* context;
};

DWORD WINAPI run_second(void* second) {
  SecondWork* w = static_cast<SecondWork*>(second);
  w->work(w->context);
  return 0;
}

}  // namespace

void run_side_by_side(void (*work)(void*), void* first, void* second) {
  SecondWork other{work, second};
  const HANDLE thread = CreateThread(nullptr, 0, run_second, &other, 0, nullptr);
  work(first);
  if (thread) {
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
  } else {
    run_second(&other);
  }
}

// One lock and one condition for every counted word: the program waits on
// one word at a time.
namespace {
SRWLOCK count_lock = SRWLOCK_INIT;
CONDITION_VARIABLE count_changed = CONDITION_VARIABLE_INIT;
}  // namespace

void count_up(uint32_t* word) {
  AcquireSRWLockExclusive(&count_lock);
  __atomic_add_fetch(word, 1, __ATOMIC_RELEASE);
  ReleaseSRWLockExclusive(&count_lock);
  WakeAllConditionVariable(&count_changed);
}

void wait_for_count(uint32_t* word, uint32_t seen) {
  AcquireSRWLockExclusive(&count_lock);
  while (__atomic_load_n(word, __ATOMIC_ACQUIRE) == seen)
    SleepConditionVariableSRW(&count_changed, &count_lock, INFINITE, 0);
  ReleaseSRWLockExclusive(&count_lock);
}

}  // namespace platform
