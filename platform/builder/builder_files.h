// The files the patch builder reads, looked at and opened on open folders:
// a tree is walked from its root folder one name at a time, never through a
// symbolic link, so that a folder that became a link after it was listed
// cannot lead the builder anywhere else. A file is read, not mapped: a file
// cut short while it is read is a short read, never a fault.
// One implementation file per platform (posix_builder_files.cc).
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

// What tells one file from every other on the machine: the device and the
// inode (on Windows the volume and the file index). Zero where unknown.
struct FileIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  bool known() const { return device != 0 || inode != 0; }
};
inline bool operator==(const FileIdentity& a, const FileIdentity& b) {
  return a.device == b.device && a.inode == b.inode;
}
inline bool operator!=(const FileIdentity& a, const FileIdentity& b) { return !(a == b); }

struct FileTimes {
  int64_t modify_seconds;  // since 1970-01-01 00:00 UTC
  int64_t access_seconds;
};

enum class EntryKind { kRegular, kFolder, kLink, kPipe, kSocket, kBlockDevice, kCharacterDevice, kOther };

// An entry as it is itself, never what a link there points to.
struct EntryFacts {
  EntryKind kind = EntryKind::kOther;
  unsigned mode = 0;  // the permission bits with the set-id bits
  uint64_t size = 0;
  FileIdentity identity;
  FileTimes times = {0, 0};
};

enum class OpenResult { kOpened, kMissing, kLink, kWrongKind, kFailed };

// An open folder. On kFailed, errno says why.
struct TreeFolder;

// The folder at `path` as the user named it: links in it are followed.
OpenResult open_tree_root(const char* path, TreeFolder** folder);
// The folder `name` in `parent`, never through a link (kLink); kWrongKind
// when `name` is no folder.
OpenResult open_tree_folder(const TreeFolder& parent, const char* name, TreeFolder** folder);
void close_tree_folder(TreeFolder* folder);
bool tree_folder_facts(const TreeFolder& folder, EntryFacts* facts);

// Calls `each` for every entry of the folder but "." and "..", with its facts
// as the entry itself is. False, with errno set, when the folder or an
// entry in it cannot be read.
using EachEntry = void (*)(void* context, const char* name, const EntryFacts& facts);
bool list_tree_folder(const TreeFolder& folder, EachEntry each, void* context);

// The text that the link `name` in `folder` holds, cut to `capacity`;
// false when it cannot be read.
bool read_link_in(const TreeFolder& folder, const char* name, char* text, size_t capacity, size_t* length);

// A regular file open for reading, from its start.
struct InputFile;

// The file `name` in `folder`, or, with no folder, at `name` as a path
// whose folders are followed as the user named them; never through a link
// at its last part (kLink), nothing but a regular file (kWrongKind), and
// without waiting for a named pipe's writer.
OpenResult open_input_file(const TreeFolder* folder, const char* name, InputFile** file);
void close_input_file(InputFile* file);
bool input_facts(const InputFile& file, EntryFacts* facts);
// Reads up to `length` bytes on from where the last read ended: the count
// read, 0 at the file's end, -1 with errno set on a failure.
int64_t read_input(InputFile& file, void* into, size_t length);

}  // namespace platform
