/*
 * Scans the arguments once, filling the options in place; with no arguments the action is to
 * install.
 */
#include "deltarun/options.h"

#include "zop/bounded_copy.h"

namespace deltarun {

Action parse_options(int argc, const char* const* argv, Options* options) {
  for (int i = 1; i < argc; ++i) {
    const char* argument = argv[i];
    // An empty argument is rejected here too, so the letter is read only behind a dash.
    if (argument[0] != '-') return Action::kReject;
    switch (argument[1]) {
      case '?':
      case 'H':
      case 'h':
        return Action::kHelp;
      case 'V':
      case 'v':
      case 'L':
      case 'l':
        options->list = true;
        break;
      case 'P':
      case 'p': {
        // The patcher keeps no more than this either.
        zop::copy_bounded(options->password, argument + 2, sizeof options->password);
        break;
      }
      default:
        return Action::kReject;
    }
  }
  // Listing wins over installing wherever -V stands.
  return options->list ? Action::kList : Action::kInstall;
}

}  // namespace deltarun
