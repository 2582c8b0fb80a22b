// OLD and the literal area as the decoder reads them: bytes in memory, from a
// mapped file in the patch program and from the builder's own buffers.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zop {

// OLD in memory, read from `position` on: a read stops at the end, and a
// jump may put the position beyond it, as on a file.
//
// Where OLD is a mapped file, the decoder reads a long stretch of it through
// `read_at` (a positioned read of that file) straight into its output buffer
// instead of copying it from the mapping: a read copies each page once,
// where the mapping must first map each page it touches into the process.
struct MemoryOld {
  const uint8_t* bytes;
  uint64_t size;
  uint64_t position = 0;
  // Reads n bytes from `offset` on, fewer where the file ends; null: none.
  size_t (*read_at)(void* file, uint8_t* into, size_t n, uint64_t offset) = nullptr;
  void* file = nullptr;
  // The shortest stretch that is read through read_at.
  uint64_t long_stretch = 64 * 1024;
};

// The literal area in memory, taken from `position` on.
struct MemoryLiterals {
  const uint8_t* bytes;
  size_t size;
  size_t position = 0;

  int get() { return position < size ? bytes[position++] : -1; }
};

}  // namespace zop
