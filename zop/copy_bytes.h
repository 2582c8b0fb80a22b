// Copies that are mostly a few bytes long: blocks can be as short as one
// byte, and a call to the C library's memcpy costs more than such a copy.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace zop {

inline void copy_bytes(uint8_t* to, const uint8_t* from, size_t n) {
  if (n > 32) {
    memcpy(to, from, n);
    return;
  }
  while (n--) *to++ = *from++;
}

}  // namespace zop
