/*
 * Hands UTF-8 arguments to run and flushes output before exiting.
 */
#include <cstdio>

#include "deltarun/entry.h"
#include "platform/process.h"

int main(int argc, char** argv) {
  const int status = deltarun::run(argc, platform::utf8_arguments(argc, argv));
  fflush(stdout);
  return status;
}
