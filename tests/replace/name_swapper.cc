// The hostile user of the race test: exchanges two names, a folder of her own
// and a link into someone else's, as fast as it can until it is killed.
#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 3 || argv[1][0] != '/' || argv[2][0] != '/') {
    std::fputs("usage: name_swapper /ABSOLUTE/NAME /ABSOLUTE/OTHER\n", stderr);
    return 2;
  }
  // Absolute names make the folder handles go unused.
  for (;;) {
    if (renameat2(-1, argv[1], -1, argv[2], RENAME_EXCHANGE) != 0) {
      std::perror("name_swapper");
      return 1;
    }
  }
}
