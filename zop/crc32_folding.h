// CRC-32 over large buffers with carry-less multiplication, folding 64 bytes
// per step, on x86-64 processors that have it; the byte tables elsewhere.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zop {

// Whether crc32_fold can run on this processor (asked once).
bool crc32_fold_available();

// Advances the conventional (inverted) CRC state over `size` bytes; `size`
// is at least 64 and a multiple of 16.
uint32_t crc32_fold(const uint8_t* data, size_t size, uint32_t state);

}  // namespace zop
