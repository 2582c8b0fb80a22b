// Runs a patch made by a test without a controlling terminal, so that its
// console text arrives on standard error as plain lines.
#pragma once

#include <string>

#include "tests/support/program_runner.h"

namespace test_support {

inline const char kBanner[] = "\nZOP SPU V1.50 - ZOP Self Patch Utility (Linux)\n";
inline const char kUsage[] =
    "\nUsage:\n"
    "This program is an auto-installing patch, just type the\n"
    "name of this file to install the patches it contains.\n"
    "Use -V switch to view contents of this archive.\n"
    "Use -P<pwd> to install password protected modules.\n";

// Runs `./patch ARGS` in `dir`, in a session of its own (no terminal).
inline RunResult run_patch(const ScratchDir& dir, const std::string& arguments = "",
                           const std::string& environment = "") {
  return run_shell(environment + " setsid -w ./patch " + arguments, dir.path());
}

}  // namespace test_support
