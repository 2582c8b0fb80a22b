// Linux implementation of platform/files.h: every step on a folder handle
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

#include "platform/files.h"
#include "platform/posix_extended_attributes.h"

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

// Gives an unnamed file a name. Linking by descriptor needs a privilege; the
// descriptor's entry under /proc/self/fd serves an ordinary user, and names
// only this process's own open file.
bool link_unnamed(int fd, int folder_fd, const char* name) {
  if (linkat(fd, "", folder_fd, name, AT_EMPTY_PATH) == 0) return true;
  char own[32] = "/proc/self/fd/";
  char digits[12];
  int count = 0;
  for (unsigned n = static_cast<unsigned>(fd); count == 0 || n > 0; n /= 10) digits[count++] = static_cast<char>('0' + n % 10);
  char* end = own + strlen(own);
  while (count > 0) *end++ = digits[--count];
  *end = '\0';
  return linkat(AT_FDCWD, own, folder_fd, name, AT_SYMLINK_FOLLOW) == 0;
}

FILE* stream_of(int fd, const char* mode) {
  FILE* stream = fdopen(fd, mode);
  if (!stream) close(fd);
  return stream;
}

}  // namespace

FILE* open_file(const char* path) { return fopen(path, "rb"); }

Folder* open_folder_of(const char* path) {
  const char* slash = strrchr(path, '/');
  char folder_path[PATH_MAX];
  if (!slash) {
    strcpy(folder_path, ".");
  } else {
    const size_t length = slash == path ? 1 : static_cast<size_t>(slash - path);  // "/name": the root
    if (length >= sizeof folder_path) return nullptr;
    memcpy(folder_path, path, length);
    folder_path[length] = '\0';
  }
  const int fd = open(folder_path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  Folder* folder = static_cast<Folder*>(malloc(sizeof(Folder)));
  if (!folder) {
    close(fd);
    return nullptr;
  }
  folder->fd = fd;
  return folder;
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

Found open_regular_file(Folder* folder, const char* name, FILE** stream) {
  *stream = nullptr;
  // Looked at before it is opened: opening a FIFO waits for a writer, and
  // opening a device can do things of its own.
  struct stat info;
  if (fstatat(folder->fd, name, &info, 0) != 0) return Found::kNothing;
  if (!S_ISREG(info.st_mode)) return Found::kSomethingElse;
  const int fd = openat(folder->fd, name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return Found::kNothing;
  // What was opened may not be what was looked at.
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    return Found::kSomethingElse;
  }
  *stream = stream_of(fd, "rb");
  if (!*stream) return Found::kNothing;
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
  int fd = openat(folder->fd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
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

void give_draft_attributes(Draft* draft, FILE* model) {
  const int fd = fileno(draft->stream);
  struct stat wanted;
  if (fstat(fileno(model), &wanted) != 0) return;
  // The owner first: a change of owner clears set-id bits and capabilities.
  if (fchown(fd, wanted.st_uid, wanted.st_gid) != 0) fchown(fd, static_cast<uid_t>(-1), wanted.st_gid);
  copy_extended_attributes(fileno(model), fd);
  struct stat got;
  if (fstat(fd, &got) != 0) return;
  mode_t mode = wanted.st_mode & 07777;
  // A set-id program whose owner or group could not be kept would run with
  // the rights of whoever ran the install.
  if (got.st_uid != wanted.st_uid) mode &= ~static_cast<mode_t>(S_ISUID);
  if (got.st_gid != wanted.st_gid) mode &= ~static_cast<mode_t>(S_ISGID);
  fchmod(fd, mode);
}

void start_writing_out(FILE* stream, uint64_t offset, uint64_t length) {
  sync_file_range(fileno(stream), static_cast<off_t>(offset), static_cast<off_t>(length), SYNC_FILE_RANGE_WRITE);
}

bool settle_draft(Draft* draft) {
  const bool written = fflush(draft->stream) == 0 && !ferror(draft->stream);
  return fsync(fileno(draft->stream)) == 0 && written;
}

bool put_draft_in_place(Draft* draft) {
  const int folder_fd = draft->folder->fd;
  if (!draft->named && !link_unnamed(fileno(draft->stream), folder_fd, draft->hidden)) {
    // Something took the hidden name since the draft began.
    if (unlinkat(folder_fd, draft->hidden, 0) != 0 || !link_unnamed(fileno(draft->stream), folder_fd, draft->hidden))
      return false;
  }
  draft->named = true;
  if (renameat(folder_fd, draft->hidden, folder_fd, draft->name) != 0) return false;
  draft->named = false;  // the hidden name is gone with the rename
  fsync(folder_fd);
  return true;
}

void discard_draft(Draft* draft) {
  if (!draft) return;
  fclose(draft->stream);
  if (draft->named) unlinkat(draft->folder->fd, draft->hidden, 0);
  free(draft);
}

Backup make_backup(Folder* from, const char* name, Folder* to, const char* backup_name) {
  if (linkat(from->fd, name, to->fd, backup_name, 0) == 0) return Backup::kLinked;
  // File systems without links say so in more than one way.
  if (errno != EPERM && errno != EOPNOTSUPP && errno != EMLINK) return Backup::kNone;
  return move_without_replacing(from->fd, name, to->fd, backup_name) ? Backup::kMoved : Backup::kNone;
}

void undo_backup(Backup made, Folder* from, const char* name, Folder* to, const char* backup_name) {
  if (made == Backup::kLinked) unlinkat(to->fd, backup_name, 0);
  if (made == Backup::kMoved) move_without_replacing(to->fd, backup_name, from->fd, name);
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
