// Decodes a module's delta in memory with the patch program's own decoder,
// so that no patch is written whose module would not rebuild NEW exactly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "deltabuild/delta_emit.h"

namespace deltabuild {

// A module's delta where it lies: the control stream unscrambled.
struct DeltaView {
  uint32_t block_size;
  uint32_t block_count;
  const uint8_t* control;
  size_t control_size;
  const uint8_t* literals;
  size_t literal_size;
};

// How far the decoding has read NEW and the literal area, told every few
// megabytes of NEW: a caller with mapped files can let the pages before go.
using DecodePassed = std::function<void(uint64_t new_end, uint64_t literals_end)>;

// True when decoding the delta over OLD gives exactly NEW, using every
// literal. `passed` may be empty.
bool delta_rebuilds_new(const DeltaView& delta, const uint8_t* old_bytes, uint32_t old_size,
                        const uint8_t* new_bytes, uint32_t new_size, const DecodePassed& passed = {});
bool delta_rebuilds_new(const EncodedDelta& delta, const uint8_t* old_bytes, uint32_t old_size,
                        const uint8_t* new_bytes, uint32_t new_size, const DecodePassed& passed = {});

}  // namespace deltabuild
