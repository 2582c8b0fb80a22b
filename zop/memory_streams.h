// The decoder's sinks over memory, for the builder's checks and the tests,
// with its sources (zop/delta_sources.h, which the patch program shares).
// Builder's side: never part of the stub.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "zop/delta_sources.h"

namespace zop {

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
  bool tick() { return true; }
  void finish() {}
};

}  // namespace zop
