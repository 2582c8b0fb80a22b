// Numbers written out in decimal digits, for names, messages and terminal
// sequences, where the patch program carries no formatting library. It
// lies at the bottom of the layers, with no system service behind it, so
// that the screen below the console and the names above it share it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

// The most digits a 32-bit number has.
constexpr size_t kMaxDecimalDigits = 10;

// Writes n's digits at `out`, at least `min_digits` of them (zeros in front,
// up to kMaxDecimalDigits), without a NUL. Returns the end of the digits.
inline char* write_decimal(uint32_t n, char* out, size_t min_digits = 1) {
  char reversed[kMaxDecimalDigits];
  size_t count = 0;
  do {
    reversed[count++] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n > 0);
  while (count < min_digits && count < kMaxDecimalDigits) reversed[count++] = '0';
  while (count > 0) *out++ = reversed[--count];
  return out;
}

}  // namespace platform
