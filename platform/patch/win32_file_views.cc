// Windows implementation of the file views of platform/patch/files.h. Windows
// refuses to cut short a file while a view of it is mapped
// (ERROR_USER_MAPPED_FILE), so a view never loses its pages and the work
// needs no guard.
#include <io.h>
#include <stdio.h>
#include <windows.h>

#include "platform/patch/files.h"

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

}  // namespace platform
