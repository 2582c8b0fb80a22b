// The patch program from start to exit status: banner, options, the trailer
// of its own executable, then every module listed or installed in turn.
#pragma once

namespace deltarun {

enum ExitStatus : int {
  kExitListedOrHelped = 0,
  kExitLastModuleInstalled = 1,
  kExitBadArgument = 100,
  kExitBadArchive = 101,
  kExitInterrupted = 128,  // plus the signal's number
};

int run(int argc, const char* const* argv);

}  // namespace deltarun
