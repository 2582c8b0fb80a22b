// Linux implementation of platform/patch/files.h: every step on a folder handle
// (openat, linkat, renameat), drafts as unnamed files (O_TMPFILE).
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

#include "platform/patch/files.h"
#include "platform/posix_extended_attributes.h"
#include "platform/posix_path_walk.h"
#include "platform/posix_file_contents.h"
#include "platform/posix_unnamed_files.h"

namespace platform {

struct Folder {
  int fd;
};

struct Draft {
  Folder* folder;
  FILE* stream;
  bool named;                // written under the hidden name from the start
  char name[NAME_MAX + 1];   // the name it takes
  char hidden[NAME_MAX + 1]; // the name it passes through on its way there
};

namespace {

constexpr unsigned kRenameNoReplace = 1;  // RENAME_NOREPLACE
constexpr char kHiddenSuffix[] = ".deltarun";

// ".NAME.deltarun", NAME cut to fit a file name. Always the same for a
// name, so that a run finds what a killed run left behind; installs in one
// folder take turns, so no two runs share it.
void hidden_name_for(const char* name, char* hidden) {
  const size_t room = NAME_MAX - 1 - (sizeof kHiddenSuffix - 1);
  const size_t length = strnlen(name, room);
  hidden[0] = '.';
  memcpy(hidden + 1, name, length);
  memcpy(hidden + 1 + length, kHiddenSuffix, sizeof kHiddenSuffix);
}

bool move_without_replacing(int from_fd, const char* from, int to_fd, const char* to) {
#ifdef SYS_renameat2
  if (syscall(SYS_renameat2, from_fd, from, to_fd, to, kRenameNoReplace) == 0) return true;
  // Only a file system or kernel that refuses the flag gets the fallback.
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return false;
#endif
  // linkat() fails when `to` exists, so the move still never replaces a file.
  if (linkat(from_fd, from, to_fd, to, 0) != 0) return false;
  if (unlinkat(from_fd, from, 0) != 0) {
    unlinkat(to_fd, to, 0);
    return false;
  }
  return true;
}

// Gives `to` the owner, group, extended attributes and permission bits of
// `from`, as far as it can.
void give_attributes(int from, int to) {
  struct stat wanted;
  if (fstat(from, &wanted) != 0) return;
  // The owner first: a change of owner clears set-id bits and capabilities.
  if (fchown(to, wanted.st_uid, wanted.st_gid) != 0) fchown(to, static_cast<uid_t>(-1), wanted.st_gid);
  copy_extended_attributes(from, to);
  struct stat got;
  if (fstat(to, &got) != 0) return;
  mode_t mode = wanted.st_mode & 07777;
  // A set-id program whose owner or group could not be kept would run with
  // the rights of whoever ran the install.
  if (got.st_uid != wanted.st_uid) mode &= ~static_cast<mode_t>(S_ISUID);
  if (got.st_gid != wanted.st_gid) mode &= ~static_cast<mode_t>(S_ISGID);
  fchmod(to, mode);
}

FILE* stream_of(int fd, const char* mode) {
  FILE* stream = fdopen(fd, mode);
  if (!stream) close(fd);
  return stream;
}

}  // namespace

FILE* open_file(const char* path) { return fopen(path, "rb"); }

Opened open_folder_of(const char* path, Folder** folder) {
  *folder = nullptr;
  WalkedPath walked;
  const Walked result = walk_path(path, false, &walked);
  if (result == Walked::kPlantedLink) return Opened::kPlantedLink;
  if (result != Walked::kOpened) return Opened::kNotFound;
  *folder = static_cast<Folder*>(malloc(sizeof(Folder)));
  if (!*folder) {
    close(walked.folder);
    return Opened::kNotFound;
  }
  (*folder)->fd = walked.folder;
  return Opened::kOpened;
}

void close_folder(Folder* folder) {
  if (!folder) return;
  close(folder->fd);
  free(folder);
}

bool exists_in(Folder* folder, const char* name) {
  struct stat info;
  return fstatat(folder->fd, name, &info, AT_SYMLINK_NOFOLLOW) == 0;
}

Found open_regular_file(Folder* folder, const char* name, AtLink at_link, FILE** stream) {
  *stream = nullptr;
  // Looked at before it is opened: opening a FIFO waits for a writer, and
  // opening a device can do things of its own.
  struct stat info;
  if (fstatat(folder->fd, name, &info, AT_SYMLINK_NOFOLLOW) != 0)
    return errno == ENOENT ? Found::kNothing : Found::kSomethingElse;
  int in = folder->fd;
  WalkedPath walked;
  if (S_ISLNK(info.st_mode)) {
    if (at_link == AtLink::kStop) return Found::kLink;
    const Walked result = walk_path(name, true, &walked, folder->fd);
    if (result == Walked::kPlantedLink) return Found::kPlantedLink;
    if (result != Walked::kOpened) return Found::kNothing;
    in = walked.folder;
    name = walked.name;
    if (fstatat(in, name, &info, AT_SYMLINK_NOFOLLOW) != 0) info.st_mode = 0;
  }
  const Found found = Found::kSomethingElse;
  int fd = -1;
  bool gone = info.st_mode == 0;  // a link to nothing
  if (S_ISREG(info.st_mode)) {
    fd = openat(in, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    gone = fd < 0 && errno == ENOENT;
  }
  if (in != folder->fd) close(in);
  // A file that stands there but cannot be opened is no missing file.
  if (fd < 0) return gone ? Found::kNothing : found;
  // What was opened may not be what was looked at.
  struct stat opened;
  if (fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode) || opened.st_ino != info.st_ino ||
      opened.st_dev != info.st_dev) {
    close(fd);
    return found;
  }
  *stream = stream_of(fd, "rb");
  if (!*stream) return found;
  setvbuf(*stream, nullptr, _IONBF, 0);
  return Found::kRegularFile;
}

Draft* start_draft(Folder* folder, const char* name) {
  if (strlen(name) > NAME_MAX) return nullptr;
  Draft* draft = static_cast<Draft*>(malloc(sizeof(Draft)));
  if (!draft) return nullptr;
  draft->folder = folder;
  strcpy(draft->name, name);
  hidden_name_for(name, draft->hidden);
  // Whatever stands at the hidden name is left from a killed run.
  unlinkat(folder->fd, draft->hidden, 0);
  draft->named = false;
  int fd = create_unnamed_file(folder->fd, O_RDWR);
  if (fd < 0 && unnamed_files_refused()) {
    // No unnamed files on this file system: the hidden name from the start.
    fd = openat(folder->fd, draft->hidden, O_CREAT | O_EXCL | O_RDWR | O_NOFOLLOW | O_CLOEXEC, 0600);
    draft->named = fd >= 0;
  }
  draft->stream = fd >= 0 ? stream_of(fd, "w+b") : nullptr;
  if (!draft->stream) {
    if (draft->named) unlinkat(folder->fd, draft->hidden, 0);
    free(draft);
    return nullptr;
  }
  return draft;
}

FILE* draft_stream(Draft* draft) { return draft->stream; }

FILE* read_draft(Draft* draft) {
  if (fflush(draft->stream) != 0) return nullptr;
  const int fd = dup(fileno(draft->stream));
  if (fd < 0) return nullptr;
  if (lseek(fd, 0, SEEK_SET) != 0) {
    close(fd);
    return nullptr;
  }
  FILE* stream = stream_of(fd, "rb");
  if (stream) setvbuf(stream, nullptr, _IONBF, 0);
  return stream;
}

bool stamp_draft(Draft* draft, int64_t utc_seconds) {
  fflush(draft->stream);
  struct timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = static_cast<time_t>(utc_seconds);
  times[1].tv_nsec = 0;
  return futimens(fileno(draft->stream), times) == 0;
}

void give_draft_attributes(Draft* draft, FILE* model) { give_attributes(fileno(model), fileno(draft->stream)); }

void start_writing_out(FILE* stream, uint64_t offset, uint64_t length) {
  sync_file_range(fileno(stream), static_cast<off_t>(offset), static_cast<off_t>(length), SYNC_FILE_RANGE_WRITE);
}

bool settle_draft(Draft* draft) {
  const bool written = fflush(draft->stream) == 0 && !ferror(draft->stream);
  return fsync(fileno(draft->stream)) == 0 && written;
}

namespace {

// Gives the draft its name: in place of whatever stands there, or, not
// `replacing`, only where nothing does.
bool name_draft(Draft* draft, bool replacing) {
  const int folder_fd = draft->folder->fd;
  if (!replacing) {
    if (draft->named) {
      if (!move_without_replacing(folder_fd, draft->hidden, folder_fd, draft->name)) return false;
      draft->named = false;
      return true;
    }
    return link_unnamed_file(fileno(draft->stream), folder_fd, draft->name);
  }
  if (!draft->named && !link_unnamed_file(fileno(draft->stream), folder_fd, draft->hidden)) {
    // Something took the hidden name since the draft began.
    if (unlinkat(folder_fd, draft->hidden, 0) != 0 || !link_unnamed_file(fileno(draft->stream), folder_fd, draft->hidden))
      return false;
  }
  draft->named = true;
  if (renameat(folder_fd, draft->hidden, folder_fd, draft->name) != 0) return false;
  draft->named = false;  // the hidden name is gone with the rename
  return true;
}

}  // namespace

bool put_draft_in_place(Draft* draft) {
  if (!name_draft(draft, true)) return false;
  flush_folder(draft->folder->fd);
  return true;
}

void discard_draft(Draft* draft) {
  if (!draft) return;
  fclose(draft->stream);
  if (draft->named) unlinkat(draft->folder->fd, draft->hidden, 0);
  free(draft);
}

namespace {

// Copies the file at `name` in `from` to `backup_name` in `to`: the whole
// copy with the file's attributes and times, flushed, and only then named,
// never in place of anything. A symbolic link is copied as a link.
bool copy_beside(Folder* from, const char* name, Folder* to, const char* backup_name) {
  struct stat info;
  if (fstatat(from->fd, name, &info, AT_SYMLINK_NOFOLLOW) != 0) return false;
  if (S_ISLNK(info.st_mode)) {
    char target[PATH_MAX];
    const ssize_t length = readlinkat(from->fd, name, target, sizeof target);
    if (length <= 0 || length >= static_cast<ssize_t>(sizeof target)) return false;
    target[length] = '\0';
    return symlinkat(target, to->fd, backup_name) == 0;
  }
  if (!S_ISREG(info.st_mode)) return false;
  const int original = openat(from->fd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (original < 0) return false;
  Draft* copy = start_draft(to, backup_name);
  bool copied = false;
  struct stat opened;
  if (copy && fstat(original, &opened) == 0 && opened.st_ino == info.st_ino && opened.st_dev == info.st_dev) {
    const int fd = fileno(copy->stream);
    const struct timespec times[2] = {opened.st_atim, opened.st_mtim};
    copied = copy_contents(original, fd, opened.st_size);
    give_attributes(original, fd);
    copied = copied && futimens(fd, times) == 0 && fsync(fd) == 0 && name_draft(copy, false);
  }
  discard_draft(copy);
  close(original);
  return copied;
}

}  // namespace

Backup make_backup(Folder* from, const char* name, Folder* to, const char* backup_name) {
  if (linkat(from->fd, name, to->fd, backup_name, 0) == 0) return Backup::kLinked;
  // File systems without links say so in more than one way; the kernel
  // refuses a link to another user's file with EPERM too.
  if (errno != EPERM && errno != EOPNOTSUPP && errno != EMLINK) return Backup::kNone;
  return copy_beside(from, name, to, backup_name) ? Backup::kCopied : Backup::kNone;
}

void undo_backup(Backup made, Folder* from, const char* name, Folder* to, const char* backup_name) {
  (void)from;
  (void)name;
  if (made != Backup::kNone) unlinkat(to->fd, backup_name, 0);
}

bool file_size(FILE* stream, uint64_t* size) {
  struct stat info;
  if (fstat(fileno(stream), &info) != 0 || info.st_size < 0) return false;
  *size = static_cast<uint64_t>(info.st_size);
  return true;
}

size_t read_at(FILE* stream, void* into, size_t n, uint64_t offset) {
  size_t done = 0;
  while (done < n) {
    const ssize_t got = pread(fileno(stream), static_cast<char*>(into) + done, n - done,
                              static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += static_cast<size_t>(got);
  }
  return done;
}

void* allocate_memory(size_t size) { return malloc(size); }

void release_memory(void* memory) { free(memory); }

}  // namespace platform
