// An in-memory file system in place of platform/patch/files.h, with failure
// switches: any open, read, write, move, link, stamp, mode change, flush to
// disk, allocation or mapping can be made to fail on its nth call, and the space can
// be made to run out. Tests link it instead of the platform's own file services, and
// can then reach every failure path of the code that uses them. Streams are
// real C library streams over the stored bytes; a file stays readable and
// writable through an open stream after it is moved, as on a real disk.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace memory_files {

enum class Operation { kOpen, kRead, kWrite, kMove, kLink, kStamp, kChangeMode, kSync, kAllocate, kMap, kCount };

// Forgets every file, switch and count.
void reset();

void put(const std::string& path, const std::string& bytes, unsigned mode = 0644);
void make_folder(const std::string& path);
// A symbolic link to `target`, a name in the link's own folder; `planted`
// by another user, or made by the one running the install.
void make_link(const std::string& path, const std::string& target, bool planted);
// Something that is neither file nor folder, such as a FIFO.
void make_special(const std::string& path);
// False when no file of that name exists (a folder is not a file).
bool get(const std::string& path, std::string* bytes);
bool exists(const std::string& path);
unsigned mode_of(const std::string& path);
void set_mode(const std::string& path, unsigned mode);
int64_t last_write_time(const std::string& path);
// Every name, sorted; folders end in "/".
std::vector<std::string> names();

// Makes the nth call of `operation` from now fail (1: the next one).
void fail_nth(Operation operation, unsigned nth);
// Calls of `operation` since the last reset.
unsigned calls(Operation operation);
// Makes the stored bytes of all files together stop growing at `bytes`: a
// write beyond that fails as on a full disk.
void limit_space(uint64_t bytes);

// Cuts the file at `path` to `size` bytes. A view of it that reaches
// further makes the guarded work that runs meanwhile report a lost page, as
// a real mapping does; the view's memory stays readable, so the work goes
// on safely to its end, and the lost bytes read as zeros there.
void cut_short(const std::string& path, uint64_t size);
// Runs `action` once, right after the nth mapping from now is made (1: the
// next one): a file can then change under a view that is in use.
void after_nth_map(unsigned nth, void (*action)());

// What is still open or held: streams not closed, memory not released.
int open_streams();
int live_allocations();
int live_views();

}  // namespace memory_files
