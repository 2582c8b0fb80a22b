#include <errno.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/builder/builder_services.h"

namespace platform {

bool stderr_is_terminal() { return isatty(STDERR_FILENO) == 1; }

namespace {

// Every signal whose default ends the process and that can be caught.
const int kCleanupSignals[] = {
    SIGHUP,  SIGINT,  SIGQUIT, SIGTERM, SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2, SIGXCPU, SIGXFSZ, SIGVTALRM,
    SIGPROF, SIGIO,   SIGPWR,  SIGSYS,  SIGILL,  SIGTRAP, SIGABRT, SIGBUS,  SIGFPE,  SIGSEGV,
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
};

// The real-time signals end the process too; their numbers are known only
// when the program runs.
template <typename Each>
void for_each_cleanup_signal(Each each) {
  for (int s : kCleanupSignals) each(s);
  for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) each(s);
}

// What each signal did before us, so that the process ends as it would have.
struct sigaction earlier_actions[_NSIG];

// The paths to remove. The handler reads them while the list may be
// changing, so every change is made with the signals blocked.
char** removed_paths = nullptr;
size_t removed_count = 0;
size_t removed_capacity = 0;
bool handlers_installed = false;

bool is_fault(int signal_number) {
  return signal_number == SIGSEGV || signal_number == SIGBUS || signal_number == SIGFPE || signal_number == SIGILL ||
         signal_number == SIGTRAP;
}

void remove_and_end(int signal_number, siginfo_t* info, void*) {
  for (size_t i = 0; i < removed_count; ++i) unlink(removed_paths[i]);
  // End by the same signal, so that the caller sees what stopped us: a
  // fault the processor raised comes again when the instruction is retried,
  // anything else is sent again; both meet what was there before us.
  sigaction(signal_number, &earlier_actions[signal_number], nullptr);
  if (is_fault(signal_number) && info && info->si_code > 0) return;
  raise(signal_number);
}

class SignalsBlocked {
 public:
  SignalsBlocked() {
    sigset_t set;
    sigemptyset(&set);
    for_each_cleanup_signal([&](int s) { sigaddset(&set, s); });
    pthread_sigmask(SIG_BLOCK, &set, &before_);
  }
  ~SignalsBlocked() { pthread_sigmask(SIG_SETMASK, &before_, nullptr); }

 private:
  sigset_t before_;
};

void install_handlers() {
  if (handlers_installed) return;
  handlers_installed = true;
  for_each_cleanup_signal([](int s) {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    if (sigaction(s, nullptr, &action) != 0) return;
    // A signal ignored by whoever started us (nohup) stays ignored.
    if (!(action.sa_flags & SA_SIGINFO) && action.sa_handler == SIG_IGN) return;
    earlier_actions[s] = action;
    action.sa_sigaction = remove_and_end;
    sigfillset(&action.sa_mask);
    action.sa_flags = SA_SIGINFO;
    sigaction(s, &action, nullptr);
  });
}

}  // namespace

std::FILE* create_removed_on_signal(const char* path) {
  char* copy = strdup(path);
  if (!copy) return nullptr;
  SignalsBlocked blocked;
  if (removed_count == removed_capacity) {
    const size_t capacity = removed_capacity ? removed_capacity * 2 : 8;
    char** grown = static_cast<char**>(std::malloc(capacity * sizeof(char*)));
    if (!grown) {
      std::free(copy);
      return nullptr;
    }
    if (removed_count) std::memcpy(grown, removed_paths, removed_count * sizeof(char*));
    std::free(removed_paths);
    removed_paths = grown;
    removed_capacity = capacity;
  }
  std::FILE* file = std::fopen(path, "wbx");
  if (!file) {
    std::free(copy);
    return nullptr;
  }
  removed_paths[removed_count++] = copy;
  install_handlers();
  return file;
}

void forget_on_signal(const char* path) {
  SignalsBlocked blocked;
  for (size_t i = 0; i < removed_count; ++i) {
    if (std::strcmp(removed_paths[i], path) != 0) continue;
    std::free(removed_paths[i]);
    removed_paths[i] = removed_paths[--removed_count];
    return;
  }
}

namespace {
// The large page of x86-64 and of most 64-bit systems; where pages of this
// size are not given, the memory is the same, in ordinary pages.
constexpr size_t kLargePage = size_t{2} << 20;
}  // namespace

void* allocate_large(size_t bytes) {
  if (bytes < kLargePage) return std::malloc(bytes == 0 ? 1 : bytes);
  // Mapped with a large page's room to spare, then cut to whole large pages.
  const size_t whole = (bytes + kLargePage - 1) / kLargePage * kLargePage;
  void* mapped = mmap(nullptr, whole + kLargePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) return nullptr;
  const uintptr_t start = reinterpret_cast<uintptr_t>(mapped);
  const uintptr_t aligned = (start + kLargePage - 1) / kLargePage * kLargePage;
  if (aligned > start) munmap(mapped, aligned - start);
  munmap(reinterpret_cast<void*>(aligned + whole), start + kLargePage - aligned);
  madvise(reinterpret_cast<void*>(aligned), whole, MADV_HUGEPAGE);  // a wish: refused, the pages are ordinary
  return reinterpret_cast<void*>(aligned);
}

void free_large(void* memory, size_t bytes) {
  if (!memory) return;
  if (bytes < kLargePage) return std::free(memory);
  munmap(memory, (bytes + kLargePage - 1) / kLargePage * kLargePage);
}

}  // namespace platform
