#include <cstdio>

#include "deltarun/entry.h"

int main(int argc, char** argv) {
  const int status = deltarun::run(argc, argv);
  fflush(stdout);
  return status;
}
