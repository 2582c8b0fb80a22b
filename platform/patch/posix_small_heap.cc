// The patch program's memory: a few blocks per module (folders, drafts,
// stream buffers, a module's control stream), each mapped on its own and
// returned whole when freed. Built into the static program only, in place of
// the C library's general allocator, which is larger than this program
// needs; everything else keeps the C library's.
#include <errno.h>
#include <stddef.h>
#include <stdint.h>
#include <string.h>
#include <sys/mman.h>

namespace {

// Every block starts with its mapping's length, so that free and realloc
// know what to return; blocks stay 16-byte aligned behind it.
constexpr size_t kHeader = 16;

void* take(size_t size, size_t alignment) {
  if (alignment < kHeader) alignment = kHeader;
  if (size > SIZE_MAX / 2 || alignment > 4096) {
    errno = ENOMEM;
    return nullptr;
  }
  const size_t length = size + kHeader + alignment - kHeader;
  void* mapped = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) {
    errno = ENOMEM;
    return nullptr;
  }
  // The first aligned place with room for the header in front of it.
  uint8_t* const start = static_cast<uint8_t*>(mapped);
  uint8_t* block = start + alignment;
  if (alignment == kHeader) block = start + kHeader;
  uintptr_t* header = reinterpret_cast<uintptr_t*>(block - kHeader);
  header[0] = length;
  header[1] = static_cast<uintptr_t>(block - start);
  return block;
}

size_t usable(void* block) {
  const uintptr_t* header = reinterpret_cast<const uintptr_t*>(static_cast<uint8_t*>(block) - kHeader);
  return header[0] - header[1];
}

}  // namespace

extern "C" {

void* malloc(size_t size) { return take(size, kHeader); }

void* aligned_alloc(size_t alignment, size_t size) { return take(size, alignment); }

// Fresh mappings are zero already.
void* calloc(size_t count, size_t size) {
  if (size != 0 && count > SIZE_MAX / size) {
    errno = ENOMEM;
    return nullptr;
  }
  return take(count * size, kHeader);
}

void free(void* block) {
  if (!block) return;
  const uintptr_t* header = reinterpret_cast<const uintptr_t*>(static_cast<uint8_t*>(block) - kHeader);
  munmap(static_cast<uint8_t*>(block) - header[1], header[0]);
}

void* realloc(void* block, size_t size) {
  if (!block) return malloc(size);
  const size_t have = usable(block);
  if (size <= have) return block;
  void* moved = malloc(size);
  if (!moved) return nullptr;
  memcpy(moved, block, have);
  free(block);
  return moved;
}

}  // extern "C"
