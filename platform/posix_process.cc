// Linux implementation of platform/process.h.
#include <signal.h>

#include "platform/process.h"

namespace platform {

void ignore_broken_pipe() { signal(SIGPIPE, SIG_IGN); }

const char* platform_name() { return "Linux"; }

}  // namespace platform
