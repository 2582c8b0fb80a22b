// Linux implementation of platform/process.h.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "platform/process.h"

namespace platform {

// With these signals ignored, a write to a closed pipe fails with EPIPE and one past the file size
// limit with EFBIG, errors the writing code can handle.
void fail_writes_instead_of_stopping() {
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);
}

char** utf8_arguments(int, char** argv) { return argv; }

const char* platform_name() { return "Linux"; }

namespace {

volatile sig_atomic_t stop_signal = 0;

void note_interruption(int signal_number) { stop_signal = signal_number; }

}  // namespace

void defer_interruptions() {
  struct sigaction action = {};
  action.sa_handler = note_interruption;
  // Interrupted reads and writes resume, but nanosleep is not restarted, so wait_for_folder sees
  // the signal without sleeping out its pause.
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGHUP, &action, nullptr);
}

int interruption() { return stop_signal; }

bool wait_for_folder() {
  const int folder = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return true;
  // Polled rather than waited for in one call, so that an interruption ends
  // the wait.
  while (flock(folder, LOCK_EX | LOCK_NB) != 0) {
    // Where locking itself fails, the answer is true without a lock; false means only an
    // interruption.
    if (errno != EWOULDBLOCK) return true;
    if (stop_signal) return false;
    const struct timespec pause = {0, 50 * 1000 * 1000};
    nanosleep(&pause, nullptr);
  }
  return true;  // held until the program ends
}

bool own_executable_path(char* path, size_t capacity) {
  if (capacity == 0) return false;
  const ssize_t length = readlink("/proc/self/exe", path, capacity);
  // readlink cuts silently and adds no terminator: with capacity 16, a result of 16 may be cut, so
  // 15 bytes is the most accepted.
  if (length < 0 || static_cast<size_t>(length) >= capacity) return false;
  path[length] = '\0';
  return true;
}

bool stdout_is_character_device() {
  struct stat info;
  return fstat(STDOUT_FILENO, &info) == 0 && S_ISCHR(info.st_mode);
}

}  // namespace platform
