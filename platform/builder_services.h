// What the operating system tells the patch builder beyond the standard
// library: a file's time stamps, whether standard error is a terminal, the
// removal of half-written files when the builder is stopped by a signal,
// files mapped into memory, and memory in large pages.
// One implementation file per platform (posix_builder_services.cc).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace platform {

struct FileTimes {
  int64_t modify_seconds;  // since 1970-01-01 00:00 UTC
  int64_t access_seconds;
};

// False when the file cannot be queried.
bool file_times(const char* path, FileTimes* times);

bool stderr_is_terminal();

// Creates a new file at `path` for writing ("wbx": fails when the name is
// taken) and, until forget_on_signal(path), has a SIGINT, SIGTERM or SIGHUP
// (Ctrl-C, kill, a closed terminal) remove it before the process ends by
// that signal, as it would have without us. Both happen with those signals
// held back, so no signal finds the file made but not yet registered. Null,
// with errno set, when the file cannot be created or no memory is left.
std::FILE* create_removed_on_signal(const char* path);
void forget_on_signal(const char* path);

// A regular file's bytes, mapped read-only: the system reads them in as
// they are touched, and can be told to drop pages that will not be wanted
// soon, so that a file of hundreds of megabytes need not stay in memory
// whole. The file must not be cut short while it is mapped.
struct MappedFile {
  const uint8_t* bytes = nullptr;  // null for an empty file
  uint64_t size = 0;
};

enum class MapResult { kMapped, kMissing, kLink, kNotRegular, kFailed };

// Opens the entry at `path` itself, never what a symbolic link there points
// to (kLink), nor anything but a regular file (kNotRegular), and never waits
// for a named pipe's writer. On kFailed, errno says why.
MapResult map_regular_file(const char* path, MappedFile* file);
void unmap_file(MappedFile* file);

// The pages of [from, from + length) may be dropped; touched again, they
// are read again from the file.
void drop_mapped_pages(const MappedFile& file, uint64_t from, uint64_t length);

// Memory for a large array that is read at random places: from `bytes` of
// a few MiB on, aligned to and asked for in the system's large pages, where
// the system has them, so that its reads seldom wait for the processor to
// look up where a page lies. Null when no memory is left; given back with
// the same size.
void* allocate_large(size_t bytes);
void free_large(void* memory, size_t bytes);

}  // namespace platform
