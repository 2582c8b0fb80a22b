// A number's decimal digits, written without the C library's formatting
// (which the small static patch program does without).
#pragma once

#include <cstddef>

namespace platform {

// Writes the digits of `n` and a NUL to `out`, which has room for 21 bytes
// (a 64-bit number's 20 digits and the NUL); returns the number of digits.
inline size_t write_decimal(unsigned long long n, char* out) {
  char reversed[20];
  size_t count = 0;
  do {
    reversed[count++] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n > 0);
  for (size_t i = 0; i < count; ++i) out[i] = reversed[count - 1 - i];
  out[count] = '\0';
  return count;
}

}  // namespace platform
