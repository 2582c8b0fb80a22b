// Texts from the command line and the archive are cut to fit their buffers,
// never overrun.
#pragma once

#include <cstddef>
#include <cstring>

namespace zop {

// Copies at most capacity - 1 bytes of `from`, then a NUL (capacity >= 1).
inline void copy_bounded(char* to, const char* from, size_t capacity) {
  const size_t length = strnlen(from, capacity - 1);
  memcpy(to, from, length);
  to[length] = '\0';
}

}  // namespace zop
