// What each block kind costs in the patch, in bits: the control bits plus
// eight for every literal byte the block takes.
#pragma once

#include <cstdint>

#include "zop/archive_format.h"

namespace deltabuild {

constexpr uint32_t kKindBits = 2;

constexpr uint64_t cursor_copy_cost() { return kKindBits; }
// One mask bit per byte, and a literal byte for each byte that differs.
constexpr uint64_t masked_copy_cost(uint32_t length, uint32_t differing) {
  return kKindBits + length + 8ull * differing;
}
constexpr uint64_t jump_cost() { return kKindBits + zop::kJumpPositionBits; }
constexpr uint64_t literal_block_cost(uint32_t length) { return kKindBits + 8ull * length; }

}  // namespace deltabuild
