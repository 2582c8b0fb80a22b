// Linux implementation of platform/process.h.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/process.h"

namespace platform {

void ignore_broken_pipe() { signal(SIGPIPE, SIG_IGN); }

const char* platform_name() { return "Linux"; }

bool own_executable_path(char* path, size_t capacity) {
  if (capacity == 0) return false;
  const ssize_t length = readlink("/proc/self/exe", path, capacity);
  if (length < 0 || static_cast<size_t>(length) >= capacity) return false;
  path[length] = '\0';
  return true;
}

bool stdout_is_character_device() {
  struct stat info;
  return fstat(STDOUT_FILENO, &info) == 0 && S_ISCHR(info.st_mode);
}

}  // namespace platform
