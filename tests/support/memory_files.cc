/*
 * Keeps a file system in memory behind the functions of namespace platform, so that a test can
 * fail a chosen call, fill the disk or cut a file short. Names map to shared nodes in the global
 * `fs`; streams, drafts and views share the nodes too, so a file's bytes outlive its name. The
 * functions of memory_files set up and inspect this state, and those of platform work on it,
 * asking fails() at the operations a test can make fail.
 */
#include "tests/support/memory_files.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "platform/patch/files.h"

namespace memory_files {

// Shared with the platform functions below.

// The bytes all files hold, named or not: what a full disk counts.
uint64_t stored_bytes = 0;

// One entry; with none of the kind flags set it is a regular file. The destructor gives the bytes
// back to stored_bytes, so code that changes the length of `bytes` must adjust that count as well.
// A replaced file goes on counting while a stream or view still holds it, as on a real disk.
struct Node {
  ~Node() { stored_bytes -= bytes.size(); }
  bool folder = false;
  bool special = false;  // a FIFO or device
  bool link = false;     // a symbolic link to `target`, in its folder
  bool planted = false;  // a link made by another user
  std::string target;
  unsigned cuts = 0;     // times the file was cut short
  std::string bytes;
  unsigned mode = 0644;
  int64_t modified = 0;
};

// The double is used from two threads at once, as the real files are: one
// lock, which a thread may take again while it holds it, guards every call.
std::recursive_mutex lock;
// Holds the lock for a scope. Calls do nest: discard_draft closes a stream, and stream_close takes
// the lock again on the same thread.
struct Hold {
  Hold() { lock.lock(); }
  ~Hold() { lock.unlock(); }
  Hold(const Hold&) = delete;
  Hold& operator=(const Hold&) = delete;
};

// The state that reset() replaces as a whole. `calls` and `fail_at` are indexed by Operation.
struct FileSystem {
  std::map<std::string, std::shared_ptr<Node>> nodes;
  unsigned calls[static_cast<int>(Operation::kCount)] = {};
  unsigned fail_at[static_cast<int>(Operation::kCount)] = {};  // 0: never
  uint64_t space = UINT64_MAX;
  int open_streams = 0;
  std::map<FILE*, std::shared_ptr<Node>> streams;  // open streams and their files
  int live_allocations = 0;
  // Mapped views by their first byte: a copy of the file as it was mapped,
  // kept readable whatever becomes of the file.
  struct View {
    std::shared_ptr<Node> node;
    std::string bytes;
    unsigned cuts_seen;  // the file's cuts that guarded work has heard of
  };
  // The View stays behind a pointer because callers hold the address of its bytes: a short string
  // keeps them inside the object, and moving the View itself would move them.
  std::map<const void*, std::unique_ptr<View>> views;
  unsigned map_action_at = 0;  // 0: never
  void (*map_action)() = nullptr;
};

FileSystem fs;

// Counts the call, and says whether it is the one to fail.
bool fails(Operation operation) {
  const int i = static_cast<int>(operation);
  ++fs.calls[i];
  // `fail_at` is an absolute count, so one call fails and the next ones go through again.
  return fs.fail_at[i] != 0 && fs.calls[i] == fs.fail_at[i];
}

std::shared_ptr<Node> find(const std::string& path) {
  const auto it = fs.nodes.find(path);
  return it == fs.nodes.end() ? nullptr : it->second;
}

// The cookie behind one open stream. Each has its own position over a shared node, so a draft can
// be written through one stream and read through another. `self` is the key that stream_close
// removes from `fs.streams`.
struct Stream {
  std::shared_ptr<Node> node;
  size_t position = 0;
  FILE* self = nullptr;
};

ssize_t stream_read(void* cookie, char* into, size_t size) {
  const Hold hold;
  Stream* s = static_cast<Stream*>(cookie);
  if (fails(Operation::kRead) || s->node->folder) return -1;
  const std::string& bytes = s->node->bytes;
  // The position may lie past the end once the file has been cut short; that reads as end of file,
  // and the subtraction is not reached.
  const size_t got = s->position >= bytes.size() ? 0 : std::min(size, bytes.size() - s->position);
  memcpy(into, bytes.data() + s->position, got);
  s->position += got;
  return static_cast<ssize_t>(got);
}

ssize_t stream_write(void* cookie, const char* from, size_t size) {
  const Hold hold;
  Stream* s = static_cast<Stream*>(cookie);
  // A cookie's write function reports an error by returning 0, not a negative number.
  if (fails(Operation::kWrite)) return 0;
  std::string& bytes = s->node->bytes;
  const uint64_t end = s->position + size;
  // Only bytes past the present end take space; overwriting is free even on a full disk. Take a
  // file of 10 bytes, the only one, with space 12, and 6 bytes written at position 8: growth is 4,
  // room is 2, so 4 bytes fit and the file ends at 12.
  const uint64_t growth = end > bytes.size() ? end - bytes.size() : 0;
  const uint64_t used = stored_bytes;
  uint64_t fits = size;
  if (growth > 0 && used + growth > fs.space) {
    // The limit may be set below what is already stored; without the test the unsigned difference
    // would wrap to a huge room.
    const uint64_t room = fs.space > used ? fs.space - used : 0;
    fits = size - (growth - std::min(growth, room));
  }
  if (bytes.size() < s->position + fits) {
    stored_bytes += s->position + fits - bytes.size();
    bytes.resize(s->position + fits);
  }
  memcpy(&bytes[s->position], from, fits);
  s->position += fits;
  return static_cast<ssize_t>(fits);  // fewer than asked: the stream reports an error
}

int stream_seek(void* cookie, off64_t* offset, int whence) {
  const Hold hold;
  Stream* s = static_cast<Stream*>(cookie);
  const int64_t base = whence == SEEK_SET ? 0
                       : whence == SEEK_CUR ? static_cast<int64_t>(s->position)
                                            : static_cast<int64_t>(s->node->bytes.size());
  // A position before the start is refused; one past the end is accepted, and reading there yields
  // nothing.
  if (base + *offset < 0) return -1;
  s->position = static_cast<size_t>(base + *offset);
  *offset = static_cast<off64_t>(s->position);
  return 0;
}

// Called by fclose. Dropping the map entry matters because the FILE address may be used again for
// another stream.
int stream_close(void* cookie) {
  const Hold hold;
  Stream* s = static_cast<Stream*>(cookie);
  fs.streams.erase(s->self);
  delete s;
  --fs.open_streams;
  return 0;
}

// stored_bytes is not set here: it falls as the old nodes are destroyed, and bytes still held by
// an open stream stay counted.
void reset() { fs = FileSystem(); }

void put(const std::string& path, const std::string& bytes, unsigned mode) {
  const Hold hold;
  auto node = std::make_shared<Node>();
  node->bytes = bytes;
  stored_bytes += bytes.size();
  node->mode = mode;
  // A new node takes the name, so streams and views opened earlier keep the old file's bytes.
  fs.nodes[path] = node;
}

void make_link(const std::string& path, const std::string& target, bool planted) {
  const Hold hold;
  auto node = std::make_shared<Node>();
  node->link = true;
  node->planted = planted;
  node->target = target;
  fs.nodes[path] = node;
}

void make_special(const std::string& path) {
  const Hold hold;
  auto node = std::make_shared<Node>();
  node->special = true;
  fs.nodes[path] = node;
}

void make_folder(const std::string& path) {
  const Hold hold;
  auto node = std::make_shared<Node>();
  node->folder = true;
  node->mode = 0755;
  fs.nodes[path] = node;
}

bool get(const std::string& path, std::string* bytes) {
  const Hold hold;
  const std::shared_ptr<Node> node = find(path);
  // Links are not followed, and `bytes` is left alone when the answer is false.
  if (!node || node->folder || node->link) return false;
  *bytes = node->bytes;
  return true;
}

bool exists(const std::string& path) { return find(path) != nullptr; }

unsigned mode_of(const std::string& path) {
  const Hold hold;
  const std::shared_ptr<Node> node = find(path);
  return node ? node->mode : 0;
}

void set_mode(const std::string& path, unsigned mode) {
  const Hold hold;
  if (const std::shared_ptr<Node> node = find(path)) node->mode = mode;
}

int64_t last_write_time(const std::string& path) {
  const Hold hold;
  const std::shared_ptr<Node> node = find(path);
  return node ? node->modified : 0;
}

std::vector<std::string> names() {
  const Hold hold;
  std::vector<std::string> out;
  // The map keeps names sorted, and a folder shows by its trailing slash.
  for (const auto& entry : fs.nodes) out.push_back(entry.first + (entry.second->folder ? "/" : ""));
  return out;
}

void fail_nth(Operation operation, unsigned nth) {
  const Hold hold;
  const int i = static_cast<int>(operation);
  // Counted from now on: after 3 calls, an `nth` of 2 stores 5, and the fifth call fails. Zero
  // cancels a planned failure.
  fs.fail_at[i] = nth == 0 ? 0 : fs.calls[i] + nth;
}

unsigned calls(Operation operation) { return fs.calls[static_cast<int>(operation)]; }

void limit_space(uint64_t bytes) { fs.space = bytes; }

int open_streams() { return fs.open_streams; }

int live_allocations() { return fs.live_allocations; }

int live_views() { return static_cast<int>(fs.views.size()); }

void cut_short(const std::string& path, uint64_t size) {
  const Hold hold;
  const std::shared_ptr<Node> node = find(path);
  // Only ever shortens; a size at or beyond the end changes nothing and is not counted as a cut.
  if (!node || node->bytes.size() <= size) return;
  stored_bytes -= node->bytes.size() - size;
  node->bytes.resize(size);
  // run_guarded learns of the cut by comparing this count with the one each view has seen.
  ++node->cuts;
  // Views keep their memory, so that work on them goes on safely, but what
  // the file lost reads as zeros there.
  for (auto& view : fs.views)
    if (view.second->node == node && view.second->bytes.size() > size)
      std::fill(view.second->bytes.begin() + static_cast<std::ptrdiff_t>(size), view.second->bytes.end(), '\0');
}

// The action runs inside map_file, once the new view is registered and with the lock held; as the
// lock is recursive, the action may call the double itself, for example cut_short.
void after_nth_map(unsigned nth, void (*action)()) {
  const Hold hold;
  fs.map_action_at = nth == 0 ? 0 : fs.calls[static_cast<int>(Operation::kMap)] + nth;
  fs.map_action = action;
}

}  // namespace memory_files

namespace platform {

using memory_files::Operation;
using memory_files::fails;
using memory_files::fs;
using memory_files::Node;
using memory_files::Hold;

struct Folder {
  std::string path;  // "" for the current folder
};

// A file being written that has no name yet: its node is not in `fs.nodes` until
// put_draft_in_place. The folder is borrowed and must stay open until then; the stream belongs to
// the draft and is closed by discard_draft.
struct Draft {
  Folder* folder;
  std::string name;
  std::shared_ptr<Node> node;
  FILE* stream;
};

namespace {

// An empty folder path must not yield "/name", which would be a different key.
std::string path_in(const Folder* folder, const char* name) {
  return folder->path.empty() ? std::string(name) : folder->path + "/" + name;
}

FILE* open_stream(const std::shared_ptr<Node>& node, const char* mode) {
  cookie_io_functions_t io = {memory_files::stream_read, memory_files::stream_write, memory_files::stream_seek,
                              memory_files::stream_close};
  auto* cookie = new memory_files::Stream{node};
  FILE* stream = fopencookie(cookie, mode, io);
  // Without a stream stream_close will never run, so the cookie is freed here.
  if (!stream) {
    delete cookie;
    return nullptr;
  }
  cookie->self = stream;
  ++fs.open_streams;
  fs.streams[stream] = node;
  return stream;
}

}  // namespace

FILE* open_file(const char* path) {
  const Hold hold;
  if (fails(Operation::kOpen)) return nullptr;
  const std::shared_ptr<Node> node = memory_files::find(path);
  return node ? open_stream(node, "r") : nullptr;
}

Opened open_folder_of(const char* path, Folder** opened) {
  const Hold hold;
  *opened = nullptr;
  if (fails(Operation::kOpen)) return Opened::kNotFound;
  const std::string whole(path);
  const size_t slash = whole.rfind('/');
  // "a/b/c" gives the folder "a/b"; a path without a slash gives "", the current folder, which
  // needs no node.
  std::string folder = slash == std::string::npos ? "" : whole.substr(0, slash);
  if (!folder.empty()) {
    std::shared_ptr<Node> node = memory_files::find(folder);
    if (node && node->link && node->planted) return Opened::kPlantedLink;
    // The target replaces the folder's path, so later names are looked up under the real folder.
    // Only one link is followed: a target that is itself a link is no folder and ends as
    // kNotFound.
    if (node && node->link) node = memory_files::find(folder = node->target);
    if (!node || !node->folder) return Opened::kNotFound;
  }
  *opened = new Folder{folder};
  return Opened::kOpened;
}

void close_folder(Folder* folder) { delete folder; }

bool exists_in(Folder* folder, const char* name) { return memory_files::find(path_in(folder, name)) != nullptr; }

Found open_regular_file(Folder* folder, const char* name, AtLink at_link, FILE** stream) {
  const Hold hold;
  *stream = nullptr;
  std::shared_ptr<Node> node = memory_files::find(path_in(folder, name));
  if (!node) return Found::kNothing;
  if (node->link) {
    // This comes before the test for a planted link, so with kStop a link is reported as kLink
    // whoever made it.
    if (at_link == AtLink::kStop) return Found::kLink;
    if (node->planted) return Found::kPlantedLink;
    node = memory_files::find(path_in(folder, node->target.c_str()));
    if (!node) return Found::kNothing;
  }
  if (node->folder || node->special) return Found::kSomethingElse;
  // Asked only once there is a regular file to open, so the other outcomes do not count as an
  // open.
  if (fails(Operation::kOpen)) return Found::kNothing;
  *stream = open_stream(node, "r");
  if (!*stream) return Found::kNothing;
  // Unbuffered, so that reads see the node's present bytes and not what a buffer took in earlier.
  setvbuf(*stream, nullptr, _IONBF, 0);
  return Found::kRegularFile;
}

Draft* start_draft(Folder* folder, const char* name) {
  const Hold hold;
  if (fails(Operation::kOpen)) return nullptr;
  auto node = std::make_shared<Node>();
  // Readable and writable by the owner alone until give_draft_attributes copies the model's mode.
  node->mode = 0600;
  FILE* stream = open_stream(node, "w+");
  if (!stream) return nullptr;
  return new Draft{folder, name, node, stream};
}

FILE* draft_stream(Draft* draft) { return draft->stream; }

FILE* read_draft(Draft* draft) {
  const Hold hold;
  // Bytes still in the draft's buffer are not in the node yet, and the new stream would miss them.
  if (fflush(draft->stream) != 0 || fails(Operation::kOpen)) return nullptr;
  FILE* stream = open_stream(draft->node, "r");
  if (stream) setvbuf(stream, nullptr, _IONBF, 0);
  return stream;
}

bool stamp_draft(Draft* draft, int64_t utc_seconds) {
  const Hold hold;
  if (fails(Operation::kStamp)) return false;
  draft->node->modified = utc_seconds;
  return true;
}

void give_draft_attributes(Draft* draft, FILE* model) {
  const Hold hold;
  // A failure is not reported: the draft just keeps the mode it had.
  if (fails(Operation::kChangeMode)) return;
  const auto it = fs.streams.find(model);
  // The mask keeps the set-id and sticky bits along with the permissions.
  if (it != fs.streams.end()) draft->node->mode = it->second->mode & 07777;
}

bool settle_draft(Draft* draft) {
  const Hold hold;
  // ferror also catches a write that failed earlier, which a flush with nothing left to write
  // would not show.
  const bool written = fflush(draft->stream) == 0 && !ferror(draft->stream);
  // fails() stands first so that the sync is counted even when writing has failed.
  return !fails(Operation::kSync) && written;
}

bool put_draft_in_place(Draft* draft) {
  const Hold hold;
  if (fails(Operation::kMove)) return false;
  const std::shared_ptr<Node> there = memory_files::find(path_in(draft->folder, draft->name.c_str()));
  if (there && there->folder) return false;
  // One assignment switches the name to the new file. A link under that name is itself replaced,
  // not followed, and the old node lives on in a backup, stream or view. The draft must still be
  // discarded afterwards.
  fs.nodes[path_in(draft->folder, draft->name.c_str())] = draft->node;
  return true;
}

void discard_draft(Draft* draft) {
  const Hold hold;
  if (!draft) return;
  // Closing flushes what is buffered into the node. A draft already in place keeps its file, since
  // `fs.nodes` shares the node; otherwise the bytes go with the last holder.
  fclose(draft->stream);
  delete draft;
}

Backup make_backup(Folder* from, const char* name, Folder* to, const char* backup_name) {
  const Hold hold;
  if (fails(Operation::kLink)) return Backup::kNone;
  const std::shared_ptr<Node> node = memory_files::find(path_in(from, name));
  const std::string target = path_in(to, backup_name);
  // A name already taken is never overwritten.
  if (!node || memory_files::find(target)) return Backup::kNone;
  // A second name for the same node, like a hard link: it takes no space, and putting a draft
  // under the first name leaves the old file here.
  fs.nodes[target] = node;
  return Backup::kLinked;
}

void undo_backup(Backup made, Folder* from, const char* name, Folder* to, const char* backup_name) {
  const Hold hold;
  (void)from;
  (void)name;
  // After kNone the backup name may belong to a file that was there before, so it must not be
  // erased.
  if (made != Backup::kNone) fs.nodes.erase(path_in(to, backup_name));
}

bool map_file(FILE* stream, FileView* view) {
  const Hold hold;
  static const uint8_t kNoBytes[1] = {};
  // The pointer is never null, even when mapping fails or the file is empty; the size alone tells
  // whether there is anything to read.
  view->bytes = kNoBytes;
  view->size = 0;
  if (fails(Operation::kMap)) return false;
  const auto it = fs.streams.find(stream);
  if (it == fs.streams.end()) return false;
  const std::shared_ptr<Node> node = it->second;
  // An empty file gets no entry in `fs.views`, which is why unmap_file looks at the size first.
  if (!node->bytes.empty()) {
    auto copy = std::make_unique<memory_files::FileSystem::View>(memory_files::FileSystem::View{node, node->bytes, node->cuts});
    view->bytes = reinterpret_cast<const uint8_t*>(copy->bytes.data());
    view->size = copy->bytes.size();
    fs.views[view->bytes] = std::move(copy);
  }
  // Last, so that a cut made by the action finds the new view. The count has already gone up, so a
  // `map_action_at` of 0 never matches.
  if (fs.map_action && fs.calls[static_cast<int>(Operation::kMap)] == fs.map_action_at) fs.map_action();
  return true;
}

void unmap_file(FileView* view) {
  const Hold hold;
  if (view->size > 0) fs.views.erase(view->bytes);
  // Makes a second unmapping of the same view do nothing.
  view->size = 0;
}

// Work done while a view's file is cut short below the view's end counts
// as having touched a lost page, whatever it read (the double cannot see
// reads), once for each cut: later work is taken to keep to what is left.
namespace {

bool no_view_lost_a_page() {
  bool lost = false;
  for (const auto& view : fs.views) {
    memory_files::FileSystem::View& v = *view.second;
    // A cut counts only if the file now ends before the view does. The loop goes on after finding
    // one, because every view must record the cuts it has seen or the next guarded work would
    // report them again.
    if (v.node->cuts != v.cuts_seen && v.node->bytes.size() < v.bytes.size()) lost = true;
    v.cuts_seen = v.node->cuts;
  }
  return !lost;
}

}  // namespace

// The double's files are never on a disk.
void start_writing_out(FILE*, uint64_t, uint64_t) {}

// The work runs without the lock: it calls the double itself, from its own
// thread, while the other goes on.
bool run_guarded(void (*work)(void*), void* context) {
  work(context);
  const memory_files::Hold hold;
  // This also covers a cut made after the mapping but before the work began, if no earlier guarded
  // work has reported it.
  return no_view_lost_a_page();
}

bool file_size(FILE* stream, uint64_t* size) {
  const Hold hold;
  const auto it = fs.streams.find(stream);
  if (it == fs.streams.end()) return false;
  *size = it->second->bytes.size();
  return true;
}

// Leaves the stream's own position alone. A failure and an offset at or past the end both return
// 0.
size_t read_at(FILE* stream, void* into, size_t n, uint64_t offset) {
  const Hold hold;
  const auto it = fs.streams.find(stream);
  if (it == fs.streams.end() || fails(Operation::kRead) || it->second->folder) return 0;
  const std::string& bytes = it->second->bytes;
  const size_t got = offset >= bytes.size() ? 0 : static_cast<size_t>(std::min<uint64_t>(n, bytes.size() - offset));
  memcpy(into, bytes.data() + offset, got);
  return got;
}

void* allocate_memory(size_t size) {
  const Hold hold;
  if (fails(Operation::kAllocate)) return nullptr;
  void* memory = malloc(size);
  // Only memory really handed out is counted, matching release_memory, which ignores null in the
  // count, so a balanced run ends at zero.
  if (memory) ++fs.live_allocations;
  return memory;
}

void release_memory(void* memory) {
  const Hold hold;
  if (memory) --fs.live_allocations;
  free(memory);
}

}  // namespace platform
