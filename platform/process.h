// How the patch program's process is set up before it does anything.
#pragma once

namespace platform {

// A reader that goes away (standard output piped into a program that has
// ended) must not end the install half-way: a failed write of a progress
// mark is simply not reported.
void ignore_broken_pipe();

// The name of the system the program was built for, as its banner shows it.
const char* platform_name();

}  // namespace platform
