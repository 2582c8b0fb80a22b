// Releases the program files named on the command line, so that they can be
// rewritten while the programs that run them keep going.
#include <cstdio>

#include "platform/release/module_release.h"
#include "platform/process.h"

namespace {

// The usage text's lines end in CR LF on every platform.
constexpr char kUsage[] =
    "Usage: Replace ModuleName [ModuleName ...]\r\n"
    "Note: ModuleName must be a fully qualified path.\r\n";

// A name as it is, but that no control character in it reaches a terminal
// or a log raw, where it could hide what the line says.
void put_visible(const char* name) {
  for (const unsigned char* at = reinterpret_cast<const unsigned char*>(name); *at; ++at) {
    if (*at < 0x20 || *at == 0x7f)
      std::fprintf(stderr, "\\x%02x", *at);
    else
      std::fputc(*at, stderr);
  }
}

// Why `path` was passed over: following the link could have been turned
// against the caller.
void tell_not_followed(const char* path, const platform::LinkNotFollowed& link) {
  std::fputs("replace: passed over ", stderr);
  put_visible(path);
  std::fputs(": the link ", stderr);
  put_visible(link.link);
  std::fprintf(stderr, link.in_others_folder ? " is in a folder of user %u\n" : " belongs to user %u\n",
               link.planted_by);
}

}  // namespace

int main(int argc, char** argv) {
  platform::fail_writes_instead_of_stopping();  // and on Windows, standard output carries bytes as they are
  argv = platform::utf8_arguments(argc, argv);
  if (argc < 2) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  // A file that cannot be released is passed over without a word, but for a
  // link that someone else could have planted; the status is always 0.
  for (int i = 1; i < argc; ++i) {
    platform::LinkNotFollowed not_followed;
    platform::release_module(argv[i], &not_followed);
    if (not_followed.refused) tell_not_followed(argv[i], not_followed);
  }
  return 0;
}
