// NEW rebuilt ahead of OLD's check: while one thread still sums the file it
// takes for OLD, the other rebuilds NEW from it. What the user would see of
// the rebuild waits for the verdict: the meter is held back until OLD is
// found right, and decoding ends at its next tick once OLD is found wrong.
#pragma once

#include <cstdint>

namespace zop {

struct CheckGate {
  enum Verdict : uint32_t { kPending, kPassed, kFailed };

  // Set once, by the checking thread.
  void decide(bool passed) { __atomic_store_n(&verdict, passed ? kPassed : kFailed, __ATOMIC_RELEASE); }
  uint32_t look() const { return __atomic_load_n(&verdict, __ATOMIC_ACQUIRE); }

  uint32_t verdict = kPending;
  // The rebuilding thread's: what it has held back, and whether the meter
  // shows yet.
  bool started = false;
  bool finished = false;
  bool shown = false;
  uint32_t held_ticks = 0;
};

}  // namespace zop
