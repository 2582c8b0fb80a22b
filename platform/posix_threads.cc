// Linux implementation of platform/threads.h, on futexes: the waits need no
// lock, and a count wakes a system call only when a thread waits.
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "platform/threads.h"

namespace platform {

namespace {

// FUTEX_WAIT and FUTEX_WAKE, private to the process (not every C library
// this builds against carries the kernel's header).
constexpr int kFutexWaitPrivate = 0 | 128;
constexpr int kFutexWakePrivate = 1 | 128;

// The thread runs detached and is waited for through `done`: joining it
// would bring the C library's timed waits into the patch program for
// nothing.
void* run_work(void* context) {
  Beside* beside = static_cast<Beside*>(context);
  beside->work(beside->context);
  __atomic_store_n(&beside->done, 1, __ATOMIC_RELEASE);
  // Once `done` is set the joiner may return: the wake may then find no
  // waiter, which is harmless.
  syscall(SYS_futex, &beside->done, kFutexWakePrivate, 1);
  return nullptr;
}

bool start_detached(Beside* beside) {
  pthread_attr_t detached;
  if (pthread_attr_init(&detached) != 0) return false;
  pthread_attr_setdetachstate(&detached, PTHREAD_CREATE_DETACHED);
  pthread_t thread;
  const bool started = pthread_create(&thread, &detached, run_work, beside) == 0;
  pthread_attr_destroy(&detached);
  return started;
}

}  // namespace

void start_beside(Beside* beside, void (*work)(void*), void* context) {
  *beside = Beside{work, context, 0, nullptr, false};
  beside->started = start_detached(beside);
  if (!beside->started) run_work(beside);
}

void join(Beside* beside) {
  while (!__atomic_load_n(&beside->done, __ATOMIC_ACQUIRE))
    syscall(SYS_futex, &beside->done, kFutexWaitPrivate, 0, nullptr);
}

void run_side_by_side(void (*work)(void*), void* first, void* second) {
  Beside other;
  start_beside(&other, work, second);
  work(first);
  join(&other);
}

// The word counts in twos; its lowest bit says that a thread waits on it,
// so that counting up makes a system call only when one does.
constexpr uint32_t kWaiting = 1;

void count_up(uint32_t* word) {
  if (__atomic_fetch_add(word, 2, __ATOMIC_RELEASE) & kWaiting) {
    __atomic_fetch_and(word, ~kWaiting, __ATOMIC_RELAXED);
    syscall(SYS_futex, word, kFutexWakePrivate, 1);
  }
}

void wait_for_count(uint32_t* word, uint32_t seen) {
  uint32_t now = __atomic_load_n(word, __ATOMIC_ACQUIRE);
  if ((now | kWaiting) != (seen | kWaiting)) return;
  // A count that comes between the load and the mark makes the mark fail.
  if (!(now & kWaiting) &&
      !__atomic_compare_exchange_n(word, &now, now | kWaiting, false, __ATOMIC_ACQUIRE, __ATOMIC_ACQUIRE))
    return;
  syscall(SYS_futex, word, kFutexWaitPrivate, now | kWaiting, nullptr);
}

}  // namespace platform
