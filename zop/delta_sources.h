// OLD and the literal area as the decoder reads them: bytes in memory, from a
// mapped file in the patch program and from the builder's own buffers. Reads
// stop at the end, and a seek may go beyond it, as on a file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace zop {

// OLD in memory. Notes whether a read ever asked for bytes beyond its end:
// the decoder pads such reads with zeros, and the builder must never rely
// on that.
//
// Where OLD is a mapped file, the decoder reads a long stretch of it through
// `read_at` (a positioned read of that file) straight into its output buffer
// instead of copying it from the mapping: a read copies each page once,
// where the mapping must first map each page it touches into the process.
struct MemoryOld {
  const uint8_t* bytes;
  uint64_t size;
  uint64_t position = 0;
  bool read_past_end = false;
  // Reads n bytes from `offset` on, fewer where the file ends; null: none.
  size_t (*read_at)(void* file, uint8_t* into, size_t n, uint64_t offset) = nullptr;
  void* file = nullptr;
  // The shortest stretch that is read through read_at.
  uint64_t long_stretch = 64 * 1024;

  size_t read(uint8_t* into, size_t n) {
    if (position + n > size) read_past_end = true;
    const size_t got = position >= size ? 0 : static_cast<size_t>(n < size - position ? n : size - position);
    if (got > 0) memcpy(into, bytes + position, got);
    position += got;
    return got;
  }
  void seek(uint32_t to) { position = to; }
};

// The literal area in memory.
struct MemoryLiterals {
  const uint8_t* bytes;
  size_t size;
  size_t position = 0;

  size_t read(uint8_t* into, size_t n) {
    const size_t got = n < size - position ? n : size - position;
    if (got > 0) memcpy(into, bytes + position, got);
    position += got;
    return got;
  }
  int get() { return position < size ? bytes[position++] : -1; }
};

}  // namespace zop
