// Linux implementation of the file views of platform/files.h: read-only
// mappings, a SIGBUS handler that turns a touch of a page that its file no
// longer has into the end of the guarded work, and work on a second thread.
#include <pthread.h>
#include <setjmp.h>
#include <signal.h>
#include <stdio.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "platform/files.h"

namespace platform {

namespace {

// Where the view of an empty file points: a view's bytes are never null.
const uint8_t kNoBytes[1] = {};

// The landing point of the guarded work that runs now on this thread;
// guarded work does not nest.
thread_local sigjmp_buf* landing = nullptr;

// Installed only while guarded work runs, so there is always a landing: a
// lost page is a fault of the thread that touched it, and lands there.
void on_lost_page(int) { siglongjmp(*landing, 1); }

// Runs the work with this thread's landing point set; the signal mask is
// kept with it, because the handler leaves by a jump and SIGBUS must not stay
// blocked after it.
bool land_here(void (*work)(void*), void* context) {
  sigjmp_buf here;
  volatile bool finished = false;
  if (sigsetjmp(here, 1) == 0) {
    landing = &here;
    work(context);
    finished = true;
  }
  landing = nullptr;
  return finished;
}

// The handler for as long as an object of this lives.
class LostPageHandler {
 public:
  LostPageHandler() {
    struct sigaction action = {};
    action.sa_handler = on_lost_page;
    sigemptyset(&action.sa_mask);
    installed = sigaction(SIGBUS, &action, &previous) == 0;
  }
  ~LostPageHandler() {
    if (installed) sigaction(SIGBUS, &previous, nullptr);
  }
  LostPageHandler(const LostPageHandler&) = delete;
  LostPageHandler& operator=(const LostPageHandler&) = delete;
  bool installed;

 private:
  struct sigaction previous;
};

// The work of a second thread, and the word its caller waits on until it
// has finished. The thread runs detached and is waited for through that
// word: joining it would bring the C library's timed waits into the patch
// program for nothing.
// FUTEX_WAIT and FUTEX_WAKE, private to the process (not every C library
// this builds against carries the kernel's header).
constexpr int kFutexWaitPrivate = 0 | 128;
constexpr int kFutexWakePrivate = 1 | 128;

struct SecondWork {
  void (*work)(void*);
  void* context;
  int done;
};

void* run_second(void* second) {
  SecondWork* w = static_cast<SecondWork*>(second);
  w->work(w->context);
  __atomic_store_n(&w->done, 1, __ATOMIC_RELEASE);
  // Once `done` is set the caller may return: the wake may then find no
  // waiter, which is harmless.
  syscall(SYS_futex, &w->done, kFutexWakePrivate, 1);
  return nullptr;
}

bool start_detached(SecondWork* work) {
  pthread_attr_t detached;
  if (pthread_attr_init(&detached) != 0) return false;
  pthread_attr_setdetachstate(&detached, PTHREAD_CREATE_DETACHED);
  pthread_t thread;
  const bool started = pthread_create(&thread, &detached, run_second, work) == 0;
  pthread_attr_destroy(&detached);
  return started;
}

void wait_for(SecondWork* work) {
  while (!__atomic_load_n(&work->done, __ATOMIC_ACQUIRE))
    syscall(SYS_futex, &work->done, kFutexWaitPrivate, 0, nullptr);
}

}  // namespace

bool map_file(FILE* stream, FileView* view) {
  view->bytes = kNoBytes;
  view->size = 0;
  struct stat info;
  if (fstat(fileno(stream), &info) != 0 || info.st_size < 0) return false;
  if (info.st_size == 0) return true;
  if (static_cast<uint64_t>(info.st_size) > SIZE_MAX) return false;
  // Not populated ahead: the install reads long stretches by reads, and
  // maps in only the pages its short copies touch.
  void* bytes = mmap(nullptr, static_cast<size_t>(info.st_size), PROT_READ, MAP_PRIVATE, fileno(stream), 0);
  if (bytes == MAP_FAILED) return false;
  view->bytes = static_cast<const uint8_t*>(bytes);
  view->size = static_cast<uint64_t>(info.st_size);
  return true;
}

void unmap_file(FileView* view) {
  if (view->size > 0) munmap(const_cast<uint8_t*>(view->bytes), static_cast<size_t>(view->size));
  view->bytes = kNoBytes;
  view->size = 0;
}

bool run_guarded(void (*work)(void*), void* context) {
  const LostPageHandler handler;
  return handler.installed && land_here(work, context);
}

void run_side_by_side(void (*work)(void*), void* first, void* second) {
  SecondWork other{work, second, 0};
  const bool beside = start_detached(&other);
  work(first);
  if (beside)
    wait_for(&other);
  else
    run_second(&other);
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
