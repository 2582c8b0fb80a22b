// Linux implementation of the file views of platform/patch/files.h: read-only
// mappings, and a SIGBUS handler that turns a touch of a page that its file
// no longer has into the end of the guarded work.
#include <setjmp.h>
#include <signal.h>
#include <stdio.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/patch/files.h"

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

}  // namespace platform
