#include <sys/stat.h>
#include <unistd.h>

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

}  // namespace platform
