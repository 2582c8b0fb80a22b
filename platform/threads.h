// Work on a second thread, and the words two threads tell each other things
// by. The patch program runs at most one piece of work beside its own (the
// rebuild of NEW while the installer checks OLD; the second half of a large
// file's CRC-32), so a thread is started, waited for once, and gone.
#pragma once

#include <cstdint>

namespace platform {

// Work started beside the caller: kept by the caller until joined.
struct Beside {
  void (*work)(void*);
  void* context;
  uint32_t done;   // set once the work has returned
  void* handle;    // the thread, where the platform keeps one
  bool started;    // false: the work already ran on the caller's thread
};

// Starts work(context) on a second thread where one can be had; else runs
// it on this thread before returning. Either way join() must follow. What
// the two threads share must be ready before this is called, and what they
// both write is written by atomic operations only.
void start_beside(Beside* beside, void (*work)(void*), void* context);
// Returns once the work has finished.
void join(Beside* beside);

// Runs work(first) and work(second), at once on two threads where a second
// one can be had (else one after the other), and returns when both have.
// work(first) must never wait for work(second): one after the other, it
// would wait for ever.
void run_side_by_side(void (*work)(void*), void* first, void* second);

// A word that one thread counts up as it gets on and another waits on, its
// value otherwise unspecified: count_up changes it (a release) and wakes the
// waiter; wait_for_count returns once it has changed from `seen`, a value
// the waiter loaded (an acquire), or sooner: the caller looks again.
void count_up(uint32_t* word);
void wait_for_count(uint32_t* word, uint32_t seen);

}  // namespace platform
