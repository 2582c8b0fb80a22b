// The file services of the patch program's installer. One implementation
// file per platform (posix_files.cc); the tests link an in-memory double with
// failure switches in its place (tests/support/memory_files.h). No caller
// sees an OS type: files are the C library's streams.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace platform {

// Opens a file as a byte stream: "rb" an existing file for reading, "wb" a
// file for writing, created or emptied. nullptr when it cannot be opened.
// The stream is closed with fclose.
FILE* open_file(const char* path, const char* mode);

// True when something of that name exists: a file, a directory, a dangling
// symbolic link. A name that cannot be queried counts as missing.
bool path_exists(const char* path);

// Moves `from` to `to` in one step that never replaces an existing `to`.
bool move_without_replacing(const char* from, const char* to);

// Sets the last-write time to `utc_seconds`; the access time stays.
bool set_last_write_time(const char* path, int64_t utc_seconds);

// Gives `to` the permission bits (set-id bits included) of `from`.
bool copy_permission_bits(const char* from, const char* to);

// Memory for file work (buffers, a module's control stream); nullptr when
// there is none. Released with release_memory.
void* allocate_memory(size_t size);
void release_memory(void* memory);

}  // namespace platform
