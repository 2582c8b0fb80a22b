// Runs a patch made by a test with standard error going to a file, so that
// its console text arrives there as plain lines.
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

// Runs `./patch ARGS` in `dir`; a terminal the tests were started from is
// left to the patch, which must not write to it.
inline RunResult run_patch(const ScratchDir& dir, const std::string& arguments = "",
                           const std::string& environment = "") {
  return run_shell(environment + " ./patch " + arguments, dir.path());
}

}  // namespace test_support
