// The decoder's sources and sinks over memory, for the builder's checks and
// the tests: they behave as the patch program's files do at the ends (reads
// stop at the end, and a seek may go beyond it). Builder's side: never part
// of the stub.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace zop {

// OLD in memory. Notes whether a read ever asked for bytes beyond its end:
// the decoder pads such reads with zeros, and the builder must never rely
// on that.
struct MemoryOld {
  const uint8_t* bytes;
  uint64_t size;
  uint64_t position = 0;
  bool read_past_end = false;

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

// NEW collected in memory, with the number of writes it took.
struct MemoryNew {
  std::vector<uint8_t> bytes;
  size_t writes = 0;

  void write(const uint8_t* from, size_t n) {
    bytes.insert(bytes.end(), from, from + n);
    ++writes;
  }
};

// NEW compared with the expected bytes as it comes, without a second copy.
struct ComparingNew {
  const uint8_t* expected;
  uint64_t size;
  uint64_t written = 0;
  bool equal = true;

  void write(const uint8_t* from, size_t n) {
    if (written + n > size || memcmp(expected + written, from, n) != 0) equal = false;
    written += n;
  }
};

struct NoProgress {
  void start() {}
  void tick() {}
  void finish() {}
};

}  // namespace zop
