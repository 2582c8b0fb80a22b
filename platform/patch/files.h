// The file services of the patch program's installer. One implementation
// file per platform (posix_files.cc); the tests link an in-memory double with
// failure switches in its place (tests/support/memory_files.h). No caller
// sees an OS type: files are the C library's streams.
//
// Every step on a name is taken relative to its folder, opened once: what
// is renamed in the folder's path meanwhile cannot send a later step
// elsewhere. A NEW file is written without a name and takes its name in one
// step at the end, so that a name always holds a whole file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace platform {

// Whether `c` parts a path into its folders and its last name: the slash,
// and on Windows the backslash too.
inline bool parts_path(char c) {
#ifdef _WIN32
  return c == '/' || c == '\\';
#else
  return c == '/';
#endif
}

// Opens an existing file as a buffered byte stream for reading; nullptr
// when it cannot be opened. Closed with fclose.
FILE* open_file(const char* path);

// An open folder.
struct Folder;

enum class Opened {
  kOpened,
  kNotFound,     // a folder on the way is missing or cannot be opened
  kPlantedLink,  // a link on the way that someone else could have planted
};

// Opens the folder that holds the last part of `path` ("." for a bare
// name), one part at a time, each from the one before it. A symbolic link
// among the folders is followed only where nobody else could have planted
// it: owned by root or by the user the program runs as. Else nothing is
// opened through it.
Opened open_folder_of(const char* path, Folder** folder);
void close_folder(Folder* folder);

// True when something of that name exists in the folder: a file, a folder,
// a dangling symbolic link. A name that cannot be queried counts as missing.
bool exists_in(Folder* folder, const char* name);

enum class Found {
  kRegularFile,
  kNothing,        // nothing stands at the name
  kLink,           // a symbolic link stands there, and was not followed
  kPlantedLink,    // a link that someone else could have planted
  kSomethingElse,  // a FIFO, device or folder, or a file that cannot be opened
};

// How a symbolic link at the name itself is taken.
enum class AtLink { kStop, kFollowTrusted };

// Opens `name` for reading when it is a regular file. A symbolic link at the
// name is either not followed (kLink) or followed by the rule of
// open_folder_of. A FIFO, device or folder is never opened. The stream is
// unbuffered (reads go straight into the caller's memory) and is closed with
// fclose.
Found open_regular_file(Folder* folder, const char* name, AtLink at_link, FILE** stream);

// A NEW file while it is written: it has no name yet, and disappears with
// the process until put_draft_in_place gives it one.
struct Draft;

// Starts a draft in `folder` for the name `name` there, first removing what
// a killed run may have left for that name. nullptr when it cannot be made.
Draft* start_draft(Folder* folder, const char* name);
// The draft's stream, for writing; give it a buffer before writing.
FILE* draft_stream(Draft* draft);
// A second, unbuffered stream that reads the draft from its start; closed
// with fclose. nullptr when it cannot be had.
FILE* read_draft(Draft* draft);
// Sets the draft's last-write time to `utc_seconds`; the access time stays.
bool stamp_draft(Draft* draft, int64_t utc_seconds);
// Gives the draft the owner, group, extended attributes (the access list)
// and permission bits of the file `model` is open on, as far as it can. A
// set-user-id bit is kept only where the owner could be given, a
// set-group-id bit only where the group could.
void give_draft_attributes(Draft* draft, FILE* model);
// Starts the bytes that a stream has written from `offset` on, `length` of
// them, on their way to the disk without waiting for them: a long write that
// does this as it goes finds little left to wait for when it settles.
void start_writing_out(FILE* stream, uint64_t offset, uint64_t length);
// Flushes the draft's stream and its bytes to the disk; false when any write
// failed.
bool settle_draft(Draft* draft);
// Puts the draft in place of whatever stands at its name (a symbolic link is
// replaced, never written through), then flushes the folder.
bool put_draft_in_place(Draft* draft);
// Closes the draft; one not put in place leaves nothing behind.
void discard_draft(Draft* draft);

enum class Backup { kNone, kLinked, kCopied, kMoved };

// Keeps the file at `name` (a symbolic link stays one) under `backup_name`
// too, as a second link to it, so that it stays at its name until a draft
// replaces it; where no link can be made (the file system has none, or the
// kernel allows none to another user's file), as a whole copy, flushed
// before it takes the name (on Windows, on a file system without links,
// moved). Never replaces anything at `backup_name`. kNone when neither
// could be done.
Backup make_backup(Folder* from, const char* name, Folder* to, const char* backup_name);
// Undoes make_backup. With kNone there is nothing to undo, and `to` may be
// null: no backup was wanted.
void undo_backup(Backup made, Folder* from, const char* name, Folder* to, const char* backup_name);

// A read-only view of the whole file a stream is open on, mapped into
// memory: the file's bytes are read where the page cache holds them, with no
// call per read and no copy. The view shows the file as it is while it is
// read, not as it was when mapped.
struct FileView {
  const uint8_t* bytes;  // never null, also for an empty file
  uint64_t size;         // the file's size when it was mapped
};

// Maps the file `stream` is open on, from its first byte; false, with an
// empty view, when it cannot be mapped. The stream's position is untouched
// and it may be closed before the view is released.
bool map_file(FILE* stream, FileView* view);
// Releases a view; an empty one is left alone.
void unmap_file(FileView* view);

// Runs work(context) and returns true; false when the work touched a byte
// of a view that its file no longer holds (the file was cut short while it
// was mapped). That work is abandoned where it stood: it must hold nothing
// that needs releasing, and what it wrote to memory before stays.
bool run_guarded(void (*work)(void*), void* context);
// The size of the file `stream` is open on, as it is now; false where it
// cannot be told.
bool file_size(FILE* stream, uint64_t* size);
// Reads up to `n` bytes of the file `stream` is open on from `offset` on,
// past the stream's buffer, until `n` are read, the file ends or a read
// fails, and returns how many were read. Two threads may read one stream so
// at once. The stream's own position is left undefined: seek before reading
// it again.
size_t read_at(FILE* stream, void* into, size_t n, uint64_t offset);

// Memory for file work (buffers, a module's control stream); nullptr when
// there is none. Released with release_memory.
void* allocate_memory(size_t size);
void release_memory(void* memory);

}  // namespace platform
