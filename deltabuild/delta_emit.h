// Turns a block plan into what the module stores: the control stream
// (unscrambled) and the literal area.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "deltabuild/block_dp.h"

namespace deltabuild {

struct EncodedDelta {
  uint32_t block_size = 0;
  uint32_t block_count = 0;
  std::vector<uint8_t> control;
  std::vector<uint8_t> literals;
  uint32_t kind_counts[4] = {};
};

// How far a pass has read NEW, told every few megabytes, in order: a
// caller whose NEW is mapped can let the pages before that go.
using NewPassed = std::function<void(uint64_t end)>;
constexpr uint64_t kPassedStep = 8u << 20;

// The plan must be one for these bytes: every block it copies from OLD lies
// inside OLD, and every kind-0 and kind-2 block agrees exactly. `passed` may
// be empty.
EncodedDelta emit_delta(const BlockPlan& plan, const uint8_t* old_bytes, const uint8_t* new_bytes,
                        uint32_t new_size, const NewPassed& passed = {});

}  // namespace deltabuild
