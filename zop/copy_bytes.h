// Copies that are mostly a few bytes long: blocks can be as short as one
// byte, and a call to the C library's memcpy, or a loop per byte, costs more
// than such a copy. Up to 16 bytes are moved as two fixed-size pieces that
// may overlap, which the compiler turns into plain loads and stores.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace zop {

__attribute__((always_inline)) inline void copy_bytes(uint8_t* to, const uint8_t* from, size_t n) {
  if (n > 16) {
    memcpy(to, from, n);
  } else if (n >= 8) {
    memcpy(to, from, 8);
    memcpy(to + n - 8, from + n - 8, 8);
  } else if (n >= 4) {
    memcpy(to, from, 4);
    memcpy(to + n - 4, from + n - 4, 4);
  } else if (n > 0) {
    to[0] = from[0];
    to[n / 2] = from[n / 2];
    to[n - 1] = from[n - 1];
  }
}

}  // namespace zop
