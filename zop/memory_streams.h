// The decoder's sink and progress for the builder's check over memory,
// with its sources (zop/delta_sources.h, which the patch program shares).
// Builder's side: never part of the stub.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "zop/delta_sources.h"

namespace zop {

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
