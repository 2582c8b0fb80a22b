// Decodes a module's delta in memory with the patch program's own decoder,
// so that no patch is written whose module would not rebuild NEW exactly.
#pragma once

#include <cstddef>
#include <cstdint>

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

// True when decoding the delta over OLD gives exactly NEW, using every literal.
bool delta_rebuilds_new(const DeltaView& delta, const uint8_t* old_bytes, uint32_t old_size,
                        const uint8_t* new_bytes, uint32_t new_size);
bool delta_rebuilds_new(const EncodedDelta& delta, const uint8_t* old_bytes, uint32_t old_size,
                        const uint8_t* new_bytes, uint32_t new_size);

}  // namespace deltabuild
