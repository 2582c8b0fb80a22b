// What the rebuild of NEW on its second thread and the installer on the
// calling thread tell each other. The rebuild tells how far NEW is in its
// file and how far the meter has got; the installer shows the meter, and
// tells whether OLD was found right: until then nothing of NEW is sent to
// the disk, and once OLD is found wrong the rebuild ends at its next tick
// and writes nothing more.
#pragma once

#include <cstdint>

#include "platform/threads.h"
#include "zop/written_so_far.h"

namespace zop {

struct RebuildChannel {
  enum Verdict : uint32_t { kPending, kPassed, kFailed };
  enum Meter : uint32_t { kMeterStarted = 1, kMeterFinished = 2 };

  // Told by the rebuild; every change counts `written.changes` up.
  WrittenSoFar written;
  uint32_t ticks = 0;
  uint32_t meter = 0;
  // Told by the installer, once.
  uint32_t verdict = kPending;

  void tell_meter(Meter reached) {
    __atomic_or_fetch(&meter, reached, __ATOMIC_RELEASE);
    platform::count_up(&written.changes);
  }
  // False once OLD is found wrong: the rebuild stops there.
  bool tell_tick() {
    if (verdict_now() == kFailed) return false;
    __atomic_add_fetch(&ticks, 1, __ATOMIC_RELEASE);
    platform::count_up(&written.changes);
    return true;
  }
  void decide(bool passed) { __atomic_store_n(&verdict, passed ? kPassed : kFailed, __ATOMIC_RELEASE); }
  uint32_t verdict_now() const { return __atomic_load_n(&verdict, __ATOMIC_ACQUIRE); }
};

}  // namespace zop
