// Which block size makes a module's patch smallest. The best size differs
// from file to file (a few bytes for executables, hundreds for text with few
// edits), so sizes are tried coarse to fine; on large files each try plans
// only evenly spread parts of NEW.
#pragma once

#include <cstdint>
#include <functional>

#include "deltabuild/block_dp.h"

namespace deltabuild {

uint32_t choose_block_size(const DeltaInput& input, const SearchBreadth& breadth,
                           const std::function<void(double)>& progress);

}  // namespace deltabuild
