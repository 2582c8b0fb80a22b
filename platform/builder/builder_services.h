// What the operating system tells the patch builder beyond the standard
// library: whether standard error is a terminal, the removal of
// half-written files when the builder is stopped by a signal, and memory in
// large pages. The files it reads are in platform/builder/builder_files.h.
// One implementation file per platform (posix_builder_services.cc).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace platform {

bool stderr_is_terminal();

// Creates a new file at `path` for writing ("wbx": fails when the name is
// taken) and, until forget_on_signal(path), has every signal that would end
// the process and can be caught (SIGINT, SIGTERM, SIGHUP, SIGQUIT, a closed
// pipe, a limit reached, a fault, ...) remove it before the process ends by
// that signal, as it would have without us. Both happen with those signals
// held back, so no signal finds the file made but not yet registered. Null,
// with errno set, when the file cannot be created or no memory is left.
std::FILE* create_removed_on_signal(const char* path);
void forget_on_signal(const char* path);

// Memory for a large array that is read at random places: from `bytes` of
// a few MiB on, aligned to and asked for in the system's large pages, where
// the system has them, so that its reads seldom wait for the processor to
// look up where a page lies. Null when no memory is left; given back with
// the same size.
void* allocate_large(size_t bytes);
void free_large(void* memory, size_t bytes);

}  // namespace platform
