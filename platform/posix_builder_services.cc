#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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

MapResult map_regular_file(const char* path, MappedFile* file) {
  *file = MappedFile{};
  // O_NONBLOCK: opening a named pipe must not wait for a writer.
  const int fd = open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT || errno == ENOTDIR) return MapResult::kMissing;
    return errno == ELOOP ? MapResult::kLink : MapResult::kFailed;
  }
  struct stat info;
  if (fstat(fd, &info) != 0) {
    const int saved = errno;
    close(fd);
    errno = saved;
    return MapResult::kFailed;
  }
  if (!S_ISREG(info.st_mode)) {
    close(fd);
    return MapResult::kNotRegular;
  }
  if (info.st_size > 0) {
    void* bytes = mmap(nullptr, static_cast<size_t>(info.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    if (bytes == MAP_FAILED) {
      const int saved = errno;
      close(fd);
      errno = saved;
      return MapResult::kFailed;
    }
    file->bytes = static_cast<const uint8_t*>(bytes);
    file->size = static_cast<uint64_t>(info.st_size);
  }
  close(fd);  // the mapping keeps the file
  return MapResult::kMapped;
}

void unmap_file(MappedFile* file) {
  if (file->bytes) munmap(const_cast<uint8_t*>(file->bytes), static_cast<size_t>(file->size));
  *file = MappedFile{};
}

void drop_mapped_pages(const MappedFile& file, uint64_t from, uint64_t length) {
  if (!file.bytes || from >= file.size) return;
  const uint64_t page = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
  // Whole pages inside the range only: the rest may still be wanted.
  const uint64_t begin = (from + page - 1) / page * page;
  const uint64_t end = std::min(file.size, from + length) / page * page;
  if (begin < end) madvise(const_cast<uint8_t*>(file.bytes) + begin, static_cast<size_t>(end - begin), MADV_DONTNEED);
}

namespace {
// The large page of x86-64 and of most 64-bit systems; where pages of this
// size are not given, the memory is the same, in ordinary pages.
constexpr size_t kLargePage = size_t{2} << 20;
}  // namespace

void* allocate_large(size_t bytes) {
  if (bytes < kLargePage) return std::malloc(bytes == 0 ? 1 : bytes);
  // Mapped with a large page's room to spare, then cut to whole large pages.
  const size_t whole = (bytes + kLargePage - 1) / kLargePage * kLargePage;
  void* mapped = mmap(nullptr, whole + kLargePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) return nullptr;
  const uintptr_t start = reinterpret_cast<uintptr_t>(mapped);
  const uintptr_t aligned = (start + kLargePage - 1) / kLargePage * kLargePage;
  if (aligned > start) munmap(mapped, aligned - start);
  munmap(reinterpret_cast<void*>(aligned + whole), start + kLargePage - aligned);
  madvise(reinterpret_cast<void*>(aligned), whole, MADV_HUGEPAGE);  // a wish: refused, the pages are ordinary
  return reinterpret_cast<void*>(aligned);
}

void free_large(void* memory, size_t bytes) {
  if (!memory) return;
  if (bytes < kLargePage) return std::free(memory);
  munmap(memory, (bytes + kLargePage - 1) / kLargePage * kLargePage);
}

}  // namespace platform
