// Decodes a module's delta in memory with the patch program's own decoder,
// so that no patch is written whose module would not rebuild NEW exactly.
#pragma once

#include <cstdint>

#include "deltabuild/delta_emit.h"

namespace deltabuild {

// True when decoding `delta` over OLD gives exactly NEW.
bool delta_rebuilds_new(const EncodedDelta& delta, const uint8_t* old_bytes, uint32_t old_size,
                        const uint8_t* new_bytes, uint32_t new_size);

}  // namespace deltabuild
