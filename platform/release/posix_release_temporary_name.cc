/*
 * Builds names from the prefix and random letters, and recognises them by the same prefix,
 * alphabet and length, so a change to one side must reach the other.
 */
#include "platform/release/posix_release_temporary_name.h"

#include <string.h>
#include <sys/random.h>
#include <time.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr size_t kLetterCount = sizeof kLetters - 1;

bool is_letter(char c) { return c != '\0' && memchr(kLetters, c, kLetterCount) != nullptr; }

// Without the kernel's random bytes, the clock and the process number still
// make a clash unlikely; a clash only costs another try, as every name is
// created exclusively.
void fill_random(unsigned char* bytes, size_t size) {
  // Fails rather than waits for an unseeded pool; after a short read every byte is made anew.
  if (getrandom(bytes, size, GRND_NONBLOCK) == static_cast<ssize_t>(size)) return;
  static unsigned long long state = 0;
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  state += static_cast<unsigned long long>(now.tv_nsec) ^ (static_cast<unsigned long long>(getpid()) << 32);
  for (size_t i = 0; i < size; ++i) {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    // The top byte, since the low bits of such a generator repeat in short cycles.
    bytes[i] = static_cast<unsigned char>(state >> 56);
  }
}

}  // namespace

void make_temporary_name(char (&name)[kTemporaryNameSize]) {
  unsigned char random[kTemporaryRandomLength];
  fill_random(random, sizeof random);
  memcpy(name, kTemporaryPrefix, sizeof kTemporaryPrefix - 1);
  char* letters = name + sizeof kTemporaryPrefix - 1;
  // Byte 62 gives 'A' again; the remainder favours the first eight letters slightly.
  for (size_t i = 0; i < kTemporaryRandomLength; ++i) letters[i] = kLetters[random[i] % kLetterCount];
  letters[kTemporaryRandomLength] = '\0';
}

bool is_temporary_name(const char* name) {
  if (strncmp(name, kTemporaryPrefix, sizeof kTemporaryPrefix - 1) != 0) return false;
  const char* letters = name + sizeof kTemporaryPrefix - 1;
  // A shorter name ends the loop at its NUL, so nothing past its end is read.
  for (size_t i = 0; i < kTemporaryRandomLength; ++i)
    if (!is_letter(letters[i])) return false;
  return letters[kTemporaryRandomLength] == '\0';
}

}  // namespace platform
