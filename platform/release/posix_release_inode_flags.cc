#include "platform/release/posix_release_inode_flags.h"

#include <linux/fs.h>
#include <sys/ioctl.h>

#include <cerrno>

namespace platform {

namespace {

// The flags a user sets on a file. Those the file system keeps for itself
// (extents, inline data, verity, encryption) are its own business: changing
// them, if allowed at all, would convert the file.
constexpr int kCopiedFlags = FS_SECRM_FL | FS_UNRM_FL | FS_COMPR_FL | FS_SYNC_FL | FS_NODUMP_FL | FS_NOATIME_FL |
                             FS_NOCOMP_FL | FS_JOURNAL_DATA_FL | FS_NOTAIL_FL | FS_NOCOW_FL | FS_DAX_FL |
                             FS_PROJINHERIT_FL;

constexpr int kForbiddingFlags = FS_IMMUTABLE_FL | FS_APPEND_FL;

// A file system without inode flags gives a file none.
bool read_flags(int fd, int* flags) {
  *flags = 0;
  if (ioctl(fd, FS_IOC_GETFLAGS, flags) == 0) return true;
  *flags = 0;
  return errno == ENOTTY || errno == EOPNOTSUPP || errno == EINVAL || errno == ENOSYS;
}

}  // namespace

bool flags_allow_release(int fd) {
  int flags;
  return read_flags(fd, &flags) && (flags & kForbiddingFlags) == 0;
}

bool copy_inode_flags(int from, int to) {
  int wanted;
  int present;
  if (!read_flags(from, &wanted) || !read_flags(to, &present)) return false;
  const int target = (present & ~kCopiedFlags) | (wanted & kCopiedFlags);
  if (target == present) return true;
  // Some file systems take a flag they cannot honour without an error (a
  // copy-on-write flag on a file with data, for one): only reading the
  // flags back tells.
  int made;
  return ioctl(to, FS_IOC_SETFLAGS, &target) == 0 && read_flags(to, &made) &&
         (made & kCopiedFlags) == (wanted & kCopiedFlags);
}

}  // namespace platform
