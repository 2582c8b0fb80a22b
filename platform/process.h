// How the patch program's process is set up, and what it knows of itself.
#pragma once

#include <cstddef>

namespace platform {

// A write that cannot be done must not end the program half-way: a reader
// that went away (standard output piped into a program that has ended) or a
// file size limit (ulimit -f) makes the write fail instead, and the program
// handles that as any failed write. A lost progress mark is not reported.
void fail_writes_instead_of_stopping();

// The program's arguments as UTF-8, valid until the program ends: on Linux
// `argv` itself; on Windows read again from the wide command line, since
// main's are in the machine's ANSI code page.
char** utf8_arguments(int argc, char** argv);

// The name of the system the program was built for, as its banner shows it.
const char* platform_name();

// Full path of the running executable, as the system knows it (not argv[0]).
// False when it cannot be had or does not fit `capacity` bytes with its NUL.
bool own_executable_path(char* path, size_t capacity);

// SIGINT, SIGTERM and SIGHUP no longer end the program at once: they are
// noted, and the program stops where it chooses.
void defer_interruptions();
// The number of the signal that asked the program to stop, or 0.
int interruption();
// Waits until no other install runs in the current folder, and keeps the
// folder to this one until the program ends. False when an interruption came
// first; a folder that cannot be locked is not waited for.
bool wait_for_folder();

// Whether standard output is a character device (a terminal, /dev/null).
bool stdout_is_character_device();

}  // namespace platform
