// The cheapest choice of block kinds for one block size: a dynamic program
// over the blocks of NEW whose state is OLD's read position after a block.
// Kinds 0, 1 and 2 move that position, kind 3 leaves it; so the program keeps
// a bounded set of the cheapest positions, each with the cost of reaching it.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "deltabuild/match_finder.h"

namespace deltabuild {

struct DeltaInput {
  const uint8_t* old_bytes;
  uint32_t old_size;
  const uint8_t* new_bytes;
  uint32_t new_size;
  const SegmentStore* segments;  // sorted by new_start
};

struct SearchBreadth {
  uint32_t states = 16;           // OLD positions kept after each block
  uint32_t jump_candidates = 8;   // kind-2 targets tried per block
  uint32_t slack_bits = 64;       // states dearer than the best by more are dropped
};

// Per block, what the decoder is told: the kind, and for kind 2 the position.
struct BlockPlan {
  uint32_t block_size = 0;
  std::vector<uint8_t> kinds;
  std::vector<uint32_t> jump_positions;  // one per kind-2 block, in block order
  uint64_t cost_bits = 0;
};

uint32_t block_count_for(uint32_t new_size, uint32_t block_size);

// A stretch of NEW's blocks, [first_block, first_block + block_count), to
// be planned with OLD's read position at `start_cursor` before it.
struct BlockRange {
  uint32_t first_block;
  uint32_t block_count;
  uint32_t start_cursor;
};

// Sum over `ranges` of the cheapest plan's cost for each, planned on its own.
// Used to compare block sizes on parts of NEW. One program serves all parts:
// setting one up reads every segment.
// With `give_up_above`, the ranges are planned one after the other and the
// planning stops as soon as the cost reached is above it (costs only grow
// from block to block): what is returned is then above it too, but less
// than the whole cost.
uint64_t plan_cost(const DeltaInput& input, uint32_t block_size, const std::vector<BlockRange>& ranges,
                   const SearchBreadth& breadth, uint64_t give_up_above = UINT64_MAX);

// The cheapest plan for all of NEW (within the program's bounds). Never
// chooses a block that would read beyond the end of OLD. `progress` (may be
// empty) is told the fraction done.
BlockPlan plan_blocks(const DeltaInput& input, uint32_t block_size, const SearchBreadth& breadth,
                      const std::function<void(double)>& progress);

}  // namespace deltabuild
