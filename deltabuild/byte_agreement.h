// How far two places agree, compared a word at a time: the builder asks this
// for nearly every byte of NEW, mostly of places that part within a few bytes,
// where a loop over bytes spends its time on branches it cannot predict.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace deltabuild {

// The first n in [from, limit] where a[n] != b[n], or limit; bytes before
// `from` are taken to agree.
inline size_t agreeing_bytes(const uint8_t* a, const uint8_t* b, size_t limit, size_t from = 0) {
  size_t n = from;
  for (; n + 8 <= limit; n += 8) {
    uint64_t x, y;
    std::memcpy(&x, a + n, 8);
    std::memcpy(&y, b + n, 8);
    if (const uint64_t differ = x ^ y) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
      return n + static_cast<size_t>(__builtin_clzll(differ)) / 8;
#else
      return n + static_cast<size_t>(__builtin_ctzll(differ)) / 8;
#endif
    }
  }
  while (n < limit && a[n] == b[n]) ++n;
  return n;
}

}  // namespace deltabuild
