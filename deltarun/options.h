// The patch program's command line: arguments left to right, each a dash
// and one letter that decides (anything behind the letter is ignored, except
// behind P, where it is the password).
#pragma once

#include "zop/archive_format.h"

namespace deltarun {

enum class Action { kInstall, kList, kHelp, kReject };

struct Options {
  bool list = false;
  char password[zop::kPasswordCapacity] = {};  // the last -P's text, cut to fit
};

// The first help or rejected argument ends parsing; later ones are not seen.
Action parse_options(int argc, const char* const* argv, Options* options);

}  // namespace deltarun
