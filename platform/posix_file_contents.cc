#include "platform/posix_file_contents.h"

#include <unistd.h>

#include <cerrno>

namespace platform {

namespace {

// The buffer of a copy through this process; the program is single-threaded.
char copy_buffer[64 * 1024];

bool copy_through_buffer(int from, int to, off_t offset, off_t length) {
  while (length > 0) {
    const size_t wanted = length < static_cast<off_t>(sizeof copy_buffer) ? static_cast<size_t>(length)
                                                                          : sizeof copy_buffer;
    const ssize_t got = pread(from, copy_buffer, wanted, offset);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    for (ssize_t done = 0; done < got;) {
      const ssize_t written = pwrite(to, copy_buffer + done, static_cast<size_t>(got - done), offset + done);
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) return false;
      done += written;
    }
    offset += got;
    length -= got;
  }
  return true;
}

// Kernels and file systems that cannot copy between these two files say so
// with one of these; the copy then goes through this process.
bool copy_in_kernel_refused() {
  return errno == ENOSYS || errno == EXDEV || errno == EINVAL || errno == EOPNOTSUPP;
}

bool copy_range(int from, int to, off_t offset, off_t length) {
  off_t in = offset;
  off_t out = offset;
  while (length > 0) {
    const ssize_t copied = copy_file_range(from, &in, to, &out, static_cast<size_t>(length), 0);
    if (copied > 0) {
      length -= copied;
    } else if (copied < 0 && errno == EINTR) {
      continue;
    } else if (copied < 0 && copy_in_kernel_refused()) {
      return copy_through_buffer(from, to, in, length);
    } else {
      return false;  // 0: the file ends before the range does
    }
  }
  return true;
}

}  // namespace

bool copy_contents(int from, int to, off_t size) {
  for (off_t position = 0; position < size;) {
    off_t data = lseek(from, position, SEEK_DATA);
    off_t hole;
    if (data >= 0) {
      hole = lseek(from, data, SEEK_HOLE);
    } else if (errno == ENXIO) {
      break;  // only a hole from here to the end
    } else if (errno == EINVAL) {
      // A file system that cannot tell holes from data: all of it is data.
      data = position;
      hole = size;
    } else {
      return false;
    }
    if (hole < 0) return false;
    if (hole > size) hole = size;
    if (data < hole && !copy_range(from, to, data, hole - data)) return false;
    position = hole;
  }
  // A hole at the end is a length, not data.
  return ftruncate(to, size) == 0;
}

}  // namespace platform
