// Suffix array of a byte string: the start positions of all its suffixes in
// lexicographic order. The builder finds every OLD position that agrees with
// a stretch of NEW by binary search in it, at any alignment.
#pragma once

#include <cstdint>

#include "deltabuild/large_array.h"

namespace deltabuild {

// Sorted suffix starts of text[0, size); a shorter suffix sorts before every
// longer one that it prefixes. Linear time (induced sorting); besides the
// result it needs about one byte per text byte. size must be below 2^32 - 1.
LargeArray<uint32_t> build_suffix_array(const uint8_t* text, uint32_t size);

}  // namespace deltabuild
