#include "tests/support/memory_files.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>

#include "platform/files.h"

namespace memory_files {

namespace {

struct Node {
  bool folder = false;
  std::string bytes;
  unsigned mode = 0644;
  int64_t modified = 0;
};

struct FileSystem {
  std::map<std::string, std::shared_ptr<Node>> nodes;
  unsigned calls[static_cast<int>(Operation::kCount)] = {};
  unsigned fail_at[static_cast<int>(Operation::kCount)] = {};  // 0: never
  uint64_t space = UINT64_MAX;
  int open_streams = 0;
  int live_allocations = 0;
};

FileSystem fs;

// Counts the call, and says whether it is the one to fail.
bool fails(Operation operation) {
  const int i = static_cast<int>(operation);
  ++fs.calls[i];
  return fs.fail_at[i] != 0 && fs.calls[i] == fs.fail_at[i];
}

std::shared_ptr<Node> find(const std::string& path) {
  const auto it = fs.nodes.find(path);
  return it == fs.nodes.end() ? nullptr : it->second;
}

// A name can be made where its folder exists: the top, or a folder node.
bool folder_exists_for(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return true;
  const std::shared_ptr<Node> parent = find(path.substr(0, slash));
  return parent && parent->folder;
}

uint64_t used_space() {
  uint64_t used = 0;
  for (const auto& entry : fs.nodes) used += entry.second->bytes.size();
  return used;
}

struct Stream {
  std::shared_ptr<Node> node;
  size_t position = 0;
};

ssize_t stream_read(void* cookie, char* into, size_t size) {
  Stream* s = static_cast<Stream*>(cookie);
  if (fails(Operation::kRead) || s->node->folder) return -1;
  const std::string& bytes = s->node->bytes;
  const size_t got = s->position >= bytes.size() ? 0 : std::min(size, bytes.size() - s->position);
  memcpy(into, bytes.data() + s->position, got);
  s->position += got;
  return static_cast<ssize_t>(got);
}

ssize_t stream_write(void* cookie, const char* from, size_t size) {
  Stream* s = static_cast<Stream*>(cookie);
  if (fails(Operation::kWrite)) return 0;
  std::string& bytes = s->node->bytes;
  const uint64_t end = s->position + size;
  const uint64_t growth = end > bytes.size() ? end - bytes.size() : 0;
  const uint64_t used = used_space();
  uint64_t fits = size;
  if (growth > 0 && used + growth > fs.space) {
    const uint64_t room = fs.space > used ? fs.space - used : 0;
    fits = size - (growth - std::min(growth, room));
  }
  if (bytes.size() < s->position + fits) bytes.resize(s->position + fits);
  memcpy(&bytes[s->position], from, fits);
  s->position += fits;
  return static_cast<ssize_t>(fits);  // fewer than asked: the stream reports an error
}

int stream_seek(void* cookie, off64_t* offset, int whence) {
  Stream* s = static_cast<Stream*>(cookie);
  const int64_t base = whence == SEEK_SET ? 0
                       : whence == SEEK_CUR ? static_cast<int64_t>(s->position)
                                            : static_cast<int64_t>(s->node->bytes.size());
  if (base + *offset < 0) return -1;
  s->position = static_cast<size_t>(base + *offset);
  *offset = static_cast<off64_t>(s->position);
  return 0;
}

int stream_close(void* cookie) {
  delete static_cast<Stream*>(cookie);
  --fs.open_streams;
  return 0;
}

}  // namespace

void reset() { fs = FileSystem(); }

void put(const std::string& path, const std::string& bytes, unsigned mode) {
  auto node = std::make_shared<Node>();
  node->bytes = bytes;
  node->mode = mode;
  fs.nodes[path] = node;
}

void make_folder(const std::string& path) {
  auto node = std::make_shared<Node>();
  node->folder = true;
  node->mode = 0755;
  fs.nodes[path] = node;
}

bool get(const std::string& path, std::string* bytes) {
  const std::shared_ptr<Node> node = find(path);
  if (!node || node->folder) return false;
  *bytes = node->bytes;
  return true;
}

bool exists(const std::string& path) { return find(path) != nullptr; }

unsigned mode_of(const std::string& path) {
  const std::shared_ptr<Node> node = find(path);
  return node ? node->mode : 0;
}

int64_t last_write_time(const std::string& path) {
  const std::shared_ptr<Node> node = find(path);
  return node ? node->modified : 0;
}

std::vector<std::string> names() {
  std::vector<std::string> out;
  for (const auto& entry : fs.nodes) out.push_back(entry.first + (entry.second->folder ? "/" : ""));
  return out;
}

void fail_nth(Operation operation, unsigned nth) {
  const int i = static_cast<int>(operation);
  fs.fail_at[i] = nth == 0 ? 0 : fs.calls[i] + nth;
}

unsigned calls(Operation operation) { return fs.calls[static_cast<int>(operation)]; }

void limit_space(uint64_t bytes) { fs.space = bytes; }

int open_streams() { return fs.open_streams; }

int live_allocations() { return fs.live_allocations; }

}  // namespace memory_files

namespace platform {

using memory_files::Operation;
using memory_files::fs;

FILE* open_file(const char* path, const char* mode) {
  if (memory_files::fails(Operation::kOpen)) return nullptr;
  const bool writing = mode[0] == 'w';
  std::shared_ptr<memory_files::Node> node = memory_files::find(path);
  if (writing) {
    if (node && node->folder) return nullptr;
    if (!node) {
      if (!memory_files::folder_exists_for(path)) return nullptr;
      node = std::make_shared<memory_files::Node>();
      fs.nodes[path] = node;
    }
    node->bytes.clear();
  } else if (!node) {
    return nullptr;
  }
  cookie_io_functions_t io = {memory_files::stream_read, memory_files::stream_write, memory_files::stream_seek,
                              memory_files::stream_close};
  FILE* stream = fopencookie(new memory_files::Stream{node}, writing ? "w" : "r", io);
  if (stream) ++fs.open_streams;
  return stream;
}

bool path_exists(const char* path) { return memory_files::find(path) != nullptr; }

bool move_without_replacing(const char* from, const char* to) {
  if (memory_files::fails(Operation::kMove)) return false;
  const std::shared_ptr<memory_files::Node> node = memory_files::find(from);
  if (!node || memory_files::find(to) || !memory_files::folder_exists_for(to)) return false;
  fs.nodes.erase(from);
  fs.nodes[to] = node;
  return true;
}

bool set_last_write_time(const char* path, int64_t utc_seconds) {
  if (memory_files::fails(Operation::kStamp)) return false;
  const std::shared_ptr<memory_files::Node> node = memory_files::find(path);
  if (!node) return false;
  node->modified = utc_seconds;
  return true;
}

bool copy_permission_bits(const char* from, const char* to) {
  if (memory_files::fails(Operation::kChangeMode)) return false;
  const std::shared_ptr<memory_files::Node> source = memory_files::find(from);
  const std::shared_ptr<memory_files::Node> target = memory_files::find(to);
  if (!source || !target) return false;
  target->mode = source->mode & 07777;
  return true;
}

void* allocate_memory(size_t size) {
  if (memory_files::fails(Operation::kAllocate)) return nullptr;
  void* memory = malloc(size);
  if (memory) ++fs.live_allocations;
  return memory;
}

void release_memory(void* memory) {
  if (memory) --fs.live_allocations;
  free(memory);
}

}  // namespace platform
