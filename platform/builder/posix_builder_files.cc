/*
 * Reads folders and files through POSIX descriptors, naming each entry relative to an open folder
 * so that a renamed or replaced path cannot redirect a walk already under way. A walk starts at a
 * root, opens subfolders from their parent's descriptor, and lists entries or opens files from
 * there. Each successful open hands the caller a small allocated handle that owns its descriptor
 * until the matching close. Failures come back as a result or false, with errno kept for the
 * caller where cleanup could overwrite it.
 */
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "platform/builder/builder_files.h"

namespace platform {

// Allocated with malloc and released with free, so no constructor or destructor runs: its members
// must stay plain data.
struct TreeFolder {
  int fd;
};

// The read position is the descriptor's own file offset, which read_input moves on.
struct InputFile {
  int fd;
};

namespace {

EntryKind kind_of(mode_t mode) {
  if (S_ISREG(mode)) return EntryKind::kRegular;
  if (S_ISDIR(mode)) return EntryKind::kFolder;
  if (S_ISLNK(mode)) return EntryKind::kLink;
  if (S_ISFIFO(mode)) return EntryKind::kPipe;
  if (S_ISSOCK(mode)) return EntryKind::kSocket;
  if (S_ISBLK(mode)) return EntryKind::kBlockDevice;
  if (S_ISCHR(mode)) return EntryKind::kCharacterDevice;
  return EntryKind::kOther;
}

void fill_facts(const struct stat& info, EntryFacts* facts) {
  facts->kind = kind_of(info.st_mode);
  // The mask drops the file type and keeps the set-id and sticky bits: 0100755 becomes 0755.
  facts->mode = static_cast<unsigned>(info.st_mode & 07777);
  // For other kinds st_size means something else, such as the length of a link's text, so it is
  // given as 0.
  facts->size = facts->kind == EntryKind::kRegular ? static_cast<uint64_t>(info.st_size) : 0;
  facts->identity = {static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino)};
  facts->times = {static_cast<int64_t>(info.st_mtim.tv_sec), static_cast<int64_t>(info.st_atim.tv_sec)};
}

// For failure paths: close may set errno itself and hide the error the caller is to see.
void close_keeping_errno(int fd) {
  const int saved = errno;
  close(fd);
  errno = saved;
}

// What a failed open with O_NOFOLLOW means: a link stands at the name
// (ELOOP), or, with O_DIRECTORY, something that is no folder.
OpenResult failed_open() {
  // Reads errno, so nothing that could change it may run between the failed open and this call.
  if (errno == ENOENT) return OpenResult::kMissing;
  if (errno == ELOOP) return OpenResult::kLink;
  if (errno == ENOTDIR) return OpenResult::kWrongKind;
  return OpenResult::kFailed;
}

// Takes over fd: it ends up in the new handle or, when no memory is left, closed here. errno is
// set after the close, which could overwrite it.
OpenResult folder_of(int fd, TreeFolder** folder) {
  *folder = static_cast<TreeFolder*>(std::malloc(sizeof(TreeFolder)));
  if (!*folder) {
    close(fd);
    errno = ENOMEM;
    return OpenResult::kFailed;
  }
  (*folder)->fd = fd;
  return OpenResult::kOpened;
}

}  // namespace

OpenResult open_tree_root(const char* path, TreeFolder** folder) {
  *folder = nullptr;
  // Without O_NOFOLLOW, unlike the opens below the root, since the user chose this path.
  const int fd = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno == ENOTDIR ? OpenResult::kWrongKind : failed_open();
  return folder_of(fd, folder);
}

OpenResult open_tree_folder(const TreeFolder& parent, const char* name, TreeFolder** folder) {
  *folder = nullptr;
  const int fd = openat(parent.fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0) return folder_of(fd, folder);
  // O_DIRECTORY is looked at first: a link to a folder says ENOTDIR on some
  // systems, ELOOP on others. Which of the two stands there decides.
  const int saved = errno;
  struct stat info;
  if ((saved == ENOTDIR || saved == ELOOP) && fstatat(parent.fd, name, &info, AT_SYMLINK_NOFOLLOW) == 0)
    return S_ISLNK(info.st_mode) ? OpenResult::kLink : OpenResult::kWrongKind;
  // The second look may have failed and changed errno. The first error is put back, as failed_open
  // judges by it.
  errno = saved;
  return failed_open();
}

void close_tree_folder(TreeFolder* folder) {
  if (!folder) return;
  close(folder->fd);
  std::free(folder);
}

bool tree_folder_facts(const TreeFolder& folder, EntryFacts* facts) {
  struct stat info;
  if (fstat(folder.fd, &info) != 0) return false;
  fill_facts(info, facts);
  return true;
}

bool list_tree_folder(const TreeFolder& folder, EachEntry each, void* context) {
  // A reading position of its own: the folder's handle may be listed again.
  const int fd = openat(folder.fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  // On success the stream owns fd and closedir closes it. Only when this fails must fd be closed
  // by hand.
  DIR* entries = fdopendir(fd);
  if (!entries) {
    close_keeping_errno(fd);
    return false;
  }
  bool ok = true;
  for (;;) {
    // readdir returns null both at the end and on an error, and only errno tells them apart. It is
    // cleared on each pass because the callback may have left a value in it.
    errno = 0;
    const dirent* entry = readdir(entries);
    if (!entry) {
      ok = errno == 0;
      break;
    }
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    struct stat info;
    // An entry removed since readdir named it makes the whole listing fail, though entries before
    // it have already gone to the callback.
    if (fstatat(folder.fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
      ok = false;
      break;
    }
    EntryFacts facts;
    fill_facts(info, &facts);
    // The name lies in the stream's own storage, so a callback that wants to keep it must copy it.
    each(context, entry->d_name, facts);
  }
  const int saved = errno;
  closedir(entries);
  errno = saved;
  return ok;
}

bool read_link_in(const TreeFolder& folder, const char* name, char* text, size_t capacity, size_t* length) {
  // readlinkat adds no ending zero, so the text is good only up to *length. A length equal to the
  // capacity may mean it was cut.
  const ssize_t got = readlinkat(folder.fd, name, text, capacity);
  if (got < 0) return false;
  *length = static_cast<size_t>(got);
  return true;
}

OpenResult open_input_file(const TreeFolder* folder, const char* name, InputFile** file) {
  *file = nullptr;
  // O_NONBLOCK: opening a named pipe must not wait for a writer.
  const int flags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
  const int fd = folder ? openat(folder->fd, name, flags) : open(name, flags);
  // Without O_DIRECTORY, ENOTDIR means that a folder part of the path is no folder, so the file
  // cannot exist. failed_open would call it the wrong kind.
  if (fd < 0) return errno == ENOTDIR ? OpenResult::kMissing : failed_open();
  struct stat info;
  // Asks the open descriptor and not the name, so the file checked is the one that will be read.
  if (fstat(fd, &info) != 0) {
    close_keeping_errno(fd);
    return OpenResult::kFailed;
  }
  if (!S_ISREG(info.st_mode)) {
    close(fd);
    return OpenResult::kWrongKind;
  }
  // Reads wait for the disk again, as they do on any regular file.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  *file = static_cast<InputFile*>(std::malloc(sizeof(InputFile)));
  if (!*file) {
    close(fd);
    errno = ENOMEM;
    return OpenResult::kFailed;
  }
  (*file)->fd = fd;
  return OpenResult::kOpened;
}

void close_input_file(InputFile* file) {
  if (!file) return;
  close(file->fd);
  std::free(file);
}

bool input_facts(const InputFile& file, EntryFacts* facts) {
  struct stat info;
  if (fstat(file.fd, &info) != 0) return false;
  fill_facts(info, facts);
  return true;
}

// Only a read interrupted by a signal is tried again. A count below length is passed on as it is,
// so a caller that needs more must call again until it gets 0.
int64_t read_input(InputFile& file, void* into, size_t length) {
  for (;;) {
    const ssize_t got = read(file.fd, into, length);
    if (got >= 0 || errno != EINTR) return got;
  }
}

}  // namespace platform
