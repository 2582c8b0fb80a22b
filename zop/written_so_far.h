// How far a writer has got with a file that another thread reads behind it:
// the bytes that are in the file (not in a buffer of the writer's), and
// whether it has finished. The writer announces, the reader loads `changes`
// (acquire) before the rest and waits on it when it has caught up.
#pragma once

#include <cstdint>

#include "platform/patch/files.h"
#include "platform/threads.h"

namespace zop {

struct WrittenSoFar {
  uint64_t bytes = 0;
  uint32_t finished = 0;
  uint32_t changes = 0;

  void announce(uint64_t in_file) {
    __atomic_store_n(&bytes, in_file, __ATOMIC_RELAXED);
    platform::count_up(&changes);
  }
  void finish() {
    __atomic_store_n(&finished, 1, __ATOMIC_RELAXED);
    platform::count_up(&changes);
  }
};

}  // namespace zop
