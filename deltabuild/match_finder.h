// Stretches where NEW agrees exactly with OLD, found once per module and
// shared by every block size tried: a block that lies inside a stretch can be
// copied from the stretch's place in OLD.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "deltabuild/old_index.h"
#include "deltabuild/segment_store.h"

namespace deltabuild {

struct MatchFinderLimits {
  uint32_t min_length = 4;         // shortest stretch worth a jump
  uint32_t alternatives = 4;       // OLD places kept per lookup
  uint32_t candidates = 16;        // OLD places looked at per lookup, the best kept
  uint32_t position_limit = UINT32_MAX;  // OLD places at or above are of no use
  uint32_t query_cap = 4096;       // bytes compared per lookup
};

// Stretches sorted by new_start. Each lookup's stretches are stretched back
// by up to a block, so that blocks which start just before a lookup point are
// covered too. Where NEW keeps following the diagonal of the last stretch
// after a few changed bytes, no lookup is made: the cursor blocks cover that.
// Where only short stretches are found, a lookup is made at every byte.
// Of the places a lookup finds, those where OLD keeps agreeing after the
// stretch (byte for byte, not exactly) are kept. Inside the NEW ranges of
// `left_out` (sorted by new_start, not overlapping) lookups are sparse.
// `passed` (may be empty) is told every few megabytes, in order, the NEW
// position before which no byte will be read again.
SegmentStore find_match_segments(const OldIndex& index, const uint8_t* old_bytes, const uint8_t* new_bytes,
                                 uint32_t new_size, const MatchFinderLimits& limits,
                                 const std::vector<MatchSegment>& left_out = {},
                                 const std::function<void(uint64_t end)>& passed = {});

}  // namespace deltabuild
