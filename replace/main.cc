// Releases the program files named on the command line, so that they can be
// rewritten while the programs that run them keep going.
#include <cstdio>

#include "platform/module_release.h"
#include "platform/process.h"

namespace {

// The usage text's lines end in CR LF on every platform.
constexpr char kUsage[] =
    "Usage: Replace ModuleName [ModuleName ...]\r\n"
    "Note: ModuleName must be a fully qualified path.\r\n";

}  // namespace

int main(int argc, char** argv) {
  platform::fail_writes_instead_of_stopping();  // and on Windows, standard output carries bytes as they are
  argv = platform::utf8_arguments(argc, argv);
  if (argc < 2) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  // A file that cannot be released is passed over without a word: the usage
  // text is all this program ever says, and its status is always 0.
  for (int i = 1; i < argc; ++i) platform::release_module(argv[i]);
  return 0;
}
