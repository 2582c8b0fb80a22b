// Linux implementation of platform/process.h.
#include <signal.h>

#include "platform/process.h"

namespace platform {

void ignore_broken_pipe() { signal(SIGPIPE, SIG_IGN); }

}  // namespace platform
