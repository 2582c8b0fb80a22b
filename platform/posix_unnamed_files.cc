#include "platform/posix_unnamed_files.h"

#include "platform/decimal.h"

#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

int create_unnamed_file(int folder, int flags) { return openat(folder, ".", O_TMPFILE | O_CLOEXEC | flags, 0600); }

bool unnamed_files_refused() { return errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL; }

bool link_unnamed_file(int fd, int folder, const char* name) {
  // Linking by the handle takes a privilege (CAP_DAC_READ_SEARCH); without
  // it, the kernel links through /proc, whose entry names only this
  // process's own open file.
  if (linkat(fd, "", folder, name, AT_EMPTY_PATH) == 0) return true;
  if (errno != ENOENT && errno != EPERM) return false;
  char own[40] = "/proc/self/fd/";
  *write_decimal(static_cast<uint32_t>(fd), own + strlen(own)) = '\0';
  return linkat(AT_FDCWD, own, folder, name, AT_SYMLINK_FOLLOW) == 0;
}

void flush_folder(int folder) {
  // A folder held only for walking (O_PATH) cannot be flushed itself.
  const int fd = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

}  // namespace platform
