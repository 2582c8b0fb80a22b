// Long stretches where NEW follows OLD at OLD positions beyond a jump's
// reach, found quickly with a rolling hash of sampled OLD positions. In a
// large file such stretches are most of NEW, and the patch can take them
// only with OLD's read position already on them, never by a jump: searching
// them for places to jump to is wasted work, so the full search is kept for
// the rest of NEW, where it differs.
#pragma once

#include <cstdint>
#include <vector>

#include "deltabuild/match_finder.h"

namespace deltabuild {

struct LongRunLimits {
  uint32_t from_old = 0;       // OLD positions below are left to the full search
  uint32_t min_length = 1024;  // shorter stretches are not reported; at least 543
};

// Stretches of at least min_length bytes where NEW agrees exactly with OLD,
// at OLD positions at or above from_old, sorted by new_start and not
// overlapping in NEW. Any such stretch of min_length bytes or more is found
// (in part at least; as a whole where no other stretch overlaps it).
std::vector<MatchSegment> find_long_runs(const uint8_t* old_bytes, uint32_t old_size, const uint8_t* new_bytes,
                                         uint32_t new_size, const LongRunLimits& limits);

}  // namespace deltabuild
