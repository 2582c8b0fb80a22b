// Windows implementation of platform/threads.h.
#include <windows.h>

#include "platform/threads.h"

namespace platform {

namespace {

DWORD WINAPI run_work(void* context) {
  Beside* beside = static_cast<Beside*>(context);
  beside->work(beside->context);
  // Release order: a thread that reads done as 1 with acquire order also sees what the work wrote.
  __atomic_store_n(&beside->done, 1, __ATOMIC_RELEASE);
  return 0;
}

// One lock and one condition for every counted word: the program waits on
// one word at a time.
SRWLOCK count_lock = SRWLOCK_INIT;
CONDITION_VARIABLE count_changed = CONDITION_VARIABLE_INIT;

}  // namespace

void start_beside(Beside* beside, void (*work)(void*), void* context) {
  *beside = Beside{work, context, 0, nullptr, false};
  beside->handle = CreateThread(nullptr, 0, run_work, beside, 0, nullptr);
  beside->started = beside->handle != nullptr;
  // With no thread to be had, the work runs here to its end before the return, and join then has
  // nothing to wait for.
  if (!beside->started) run_work(beside);
}

void join(Beside* beside) {
  if (!beside->started) return;
  WaitForSingleObject(beside->handle, INFINITE);
  CloseHandle(beside->handle);
  beside->started = false;
}

void run_side_by_side(void (*work)(void*), void* first, void* second) {
  Beside other;
  start_beside(&other, work, second);
  work(first);
  join(&other);
}

void count_up(uint32_t* word) {
  AcquireSRWLockExclusive(&count_lock);
  // Raised under the lock, so that the change cannot fall between a waiter's look at the word and
  // its sleep, where the wake-up would be lost.
  __atomic_add_fetch(word, 1, __ATOMIC_RELEASE);
  ReleaseSRWLockExclusive(&count_lock);
  WakeAllConditionVariable(&count_changed);
}

void wait_for_count(uint32_t* word, uint32_t seen) {
  AcquireSRWLockExclusive(&count_lock);
  // Looked at again after each wake-up, which may be spurious or meant for another word.
  while (__atomic_load_n(word, __ATOMIC_ACQUIRE) == seen)
    SleepConditionVariableSRW(&count_changed, &count_lock, INFINITE, 0);
  ReleaseSRWLockExclusive(&count_lock);
}

}  // namespace platform
