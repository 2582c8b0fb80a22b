// CRC-32 over large buffers with carry-less multiplication, folding 64 bytes
// per step (256 with 512-bit registers), on x86-64 processors that have it;
// the byte tables elsewhere.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zop {

// Whether crc32_fold can run on this processor (asked once).
bool crc32_fold_available();

// Advances the conventional (inverted) CRC state over `size` bytes; `size`
// is at least 64 and a multiple of 16.
uint32_t crc32_fold(const uint8_t* data, size_t size, uint32_t state);

// The same, with the 512-bit path used only when `wide` is true; the
// processor must offer it then. Lets both paths be checked on one machine.
uint32_t crc32_fold_using(const uint8_t* data, size_t size, uint32_t state, bool wide);

// Whether the 512-bit path can run here.
bool crc32_wide_fold_available();

}  // namespace zop
