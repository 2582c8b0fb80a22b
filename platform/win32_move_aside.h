// A file moved to a hidden name beside its own, and put back. Windows lets
// the file of a running program or a loaded library, and a read-only file,
// be renamed though not replaced nor written: the installer and `replace`
// move such a file aside to put another at its name. Where that fails, the
// file goes back; where no way back works, the next install that finds its
// name empty puts it back.
#pragma once

#include <wchar.h>

namespace platform {

// Moves the file at `path` to a name of its folder that nothing else has,
// ".NAME.PID-N" and `suffix` (".old" for the installer, ".released" for
// `replace`), and returns that name (released with free()); null, with
// nothing moved, when it cannot be. A file is moved only where it can come
// back: where another name of the folder answers to `path` too (names that
// differ in case only, in a folder that holds both), `path` would, once
// free, lead to that other file, and no way back would reach it.
wchar_t* move_aside(const wchar_t* path, const wchar_t* suffix);

// Puts the file moved aside to `aside` back at `path`, by the first way
// that works: renamed back; linked at its name; copied back. False when
// none did, the file still at `aside`.
bool put_back(const wchar_t* aside, const wchar_t* path);

// Gives `path` a copy of the file moved aside to `aside`, with its
// attributes and times: made beside under a hidden name, written past the
// system's cache, then renamed, so that the name never shows a part of it.
// Then lets go of `aside`. False, with `path` untouched, when it cannot.
bool copy_back(const wchar_t* aside, const wchar_t* path);

// Lets go of a file moved aside that its name holds no more: removed now
// when nothing holds it, else hidden and removed at the next restart where
// the rights allow that, else left, hidden, to be removed later.
void let_go_of(const wchar_t* aside);

// Where nothing stands at `path` but a file moved aside from it that was
// never put back (".NAME.PID-N.old" or ".released"), puts it back; of
// several, the one moved last.
void put_back_left_aside(const wchar_t* path);

// Removes a file's name, even when the file is read-only.
bool remove_name(const wchar_t* path);

}  // namespace platform
