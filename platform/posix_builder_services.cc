#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/builder_services.h"

namespace platform {

bool file_times(const char* path, FileTimes* times) {
  struct stat info;
  if (stat(path, &info) != 0) return false;
  times->modify_seconds = info.st_mtim.tv_sec;
  times->access_seconds = info.st_atim.tv_sec;
  return true;
}

bool stderr_is_terminal() { return isatty(STDERR_FILENO) == 1; }

namespace {

const int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP};

// The paths to remove. The handler reads them while the list may be
// changing, so every change is made with the signals blocked.
char** removed_paths = nullptr;
size_t removed_count = 0;
size_t removed_capacity = 0;
bool handlers_installed = false;

void remove_and_end(int signal_number) {
  for (size_t i = 0; i < removed_count; ++i) unlink(removed_paths[i]);
  // End by the same signal, so that the caller sees what stopped us.
  signal(signal_number, SIG_DFL);
  raise(signal_number);
}

class SignalsBlocked {
 public:
  SignalsBlocked() {
    sigset_t set;
    sigemptyset(&set);
    for (int s : kCleanupSignals) sigaddset(&set, s);
    sigprocmask(SIG_BLOCK, &set, &before_);
  }
  ~SignalsBlocked() { sigprocmask(SIG_SETMASK, &before_, nullptr); }

 private:
  sigset_t before_;
};

void install_handlers() {
  if (handlers_installed) return;
  handlers_installed = true;
  for (int s : kCleanupSignals) {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    sigaction(s, nullptr, &action);
    // A signal ignored by whoever started us (nohup) stays ignored.
    if (action.sa_handler == SIG_IGN) continue;
    action.sa_handler = remove_and_end;
    sigfillset(&action.sa_mask);
    action.sa_flags = 0;
    sigaction(s, &action, nullptr);
  }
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

}  // namespace platform
