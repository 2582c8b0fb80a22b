#include "deltabuild/block_size_search.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <vector>

#include "deltabuild/parallel.h"

#include "zop/archive_format.h"

namespace deltabuild {

namespace {

// NEW up to this size is planned whole for every size tried.
constexpr uint32_t kWholeFileLimit = 1u << 20;
// Larger files: this many parts of this size, spread evenly.
constexpr uint32_t kSampleParts = 16;
constexpr uint32_t kSamplePartBytes = 64u << 10;

// Smaller NEW is done before threads would pay for their start.
constexpr uint32_t kThreadedSize = 256u << 10;

const uint32_t kCoarseSizes[] = {4, 6, 8, 12, 16, 24, 32, 48, 64, 96, 128, 192, 256};

// The search's progress is told in sizes tried, out of about as many as a
// search tries: the coarse sizes and a few more while the bracket around
// the best is halved. One that tries more shows full until it ends.
constexpr double kSizesTriedAbout = 22;

// The parts of NEW that a size is planned on.
std::vector<BlockRange> sampled_parts(const DeltaInput& input, uint32_t block_size) {
  if (input.new_size <= kWholeFileLimit) return {{0, block_count_for(input.new_size, block_size), 0}};
  std::vector<BlockRange> parts;
  const uint64_t spread = input.new_size - kSamplePartBytes;
  for (uint32_t part = 0; part < kSampleParts; ++part) {
    const uint64_t begin = spread * part / (kSampleParts - 1);
    const uint32_t first_block = static_cast<uint32_t>(begin / block_size);
    const uint32_t last_block =
        std::min(block_count_for(input.new_size, block_size),
                 static_cast<uint32_t>((begin + kSamplePartBytes + block_size - 1) / block_size));
    // OLD's read position at a part's start is unknown: the same place as in
    // NEW is the usual guess, and a jump costs little against a part.
    const uint32_t start_cursor = std::min<uint32_t>(first_block * block_size, input.old_size);
    parts.push_back({first_block, last_block - first_block, start_cursor});
  }
  return parts;
}

// The cost of planning with `block_size`, or, once it is sure to be above
// `give_up_above`, a smaller number that is above it too.
uint64_t estimated_cost(const DeltaInput& input, uint32_t block_size, const SearchBreadth& breadth,
                        uint64_t give_up_above = UINT64_MAX) {
  return plan_cost(input, block_size, sampled_parts(input, block_size), breadth, give_up_above);
}

}  // namespace

uint32_t choose_block_size(const DeltaInput& input, const SearchBreadth& breadth,
                           const std::function<void(double)>& progress) {
  if (input.new_size == 0) return zop::kMaxBlockSize;
  // A size is only ever compared with the best so far (whose cost is
  // whole): its planning stops once it is dearer than that, and the number
  // kept for it is still dearer than every later best.
  std::map<uint32_t, uint64_t> tried;
  auto tell_progress = [&] {
    if (progress) progress(std::min(1.0, tried.size() / kSizesTriedAbout));
  };
  auto cost_of = [&](uint32_t size, uint64_t give_up_above = UINT64_MAX) {
    auto it = tried.find(size);
    if (it != tried.end()) return it->second;
    const uint64_t cost = estimated_cost(input, size, breadth, give_up_above);
    tried[size] = cost;
    tell_progress();
    return cost;
  };

  const size_t coarse = sizeof kCoarseSizes / sizeof kCoarseSizes[0];
  // Sizes are planned on their own threads: the coarse ones all at once,
  // then, while the bracket is halved, the sizes on both sides of the best
  // (whether or not the second is needed). Which size wins does not depend
  // on that: every cost is the same wherever it is computed.
  auto cost_all = [&](const std::vector<uint32_t>& sizes) {
    std::vector<uint32_t> wanted;
    for (const uint32_t size : sizes)
      if (tried.find(size) == tried.end() && std::find(wanted.begin(), wanted.end(), size) == wanted.end())
        wanted.push_back(size);
    if (wanted.size() < 2 || thread_count() < 2 || input.new_size < kThreadedSize) return;
    std::sort(wanted.begin(), wanted.end());
    // Every part of every size is a piece of its own, the dearest sizes
    // first: a small block size costs many times a large one, and pieces of
    // a size each would leave a thread waiting for the dearest.
    std::vector<std::pair<uint32_t, BlockRange>> pieces;
    for (const uint32_t size : wanted)
      for (const BlockRange& part : sampled_parts(input, size)) pieces.push_back({size, part});
    std::vector<uint64_t> costs(pieces.size());
    parallel_for(pieces.size(), [&](size_t i) {
      costs[i] = plan_cost(input, pieces[i].first, {pieces[i].second}, breadth);
    });
    for (size_t i = 0; i < pieces.size(); ++i) tried[pieces[i].first] += costs[i];
    tell_progress();
  };
  cost_all(std::vector<uint32_t>(std::begin(kCoarseSizes), std::end(kCoarseSizes)));
  size_t best_index = 0;
  for (size_t i = 1; i < coarse; ++i) {
    const uint64_t best_cost = cost_of(kCoarseSizes[best_index]);
    if (cost_of(kCoarseSizes[i], best_cost) < best_cost) best_index = i;
  }

  // Between the best coarse size's neighbours the cost is taken to fall and
  // rise once: halve the bracket around the best size found so far.
  uint32_t low = best_index > 0 ? kCoarseSizes[best_index - 1] : 1;
  uint32_t high = best_index + 1 < coarse ? kCoarseSizes[best_index + 1] : zop::kMaxBlockSize;
  uint32_t best = kCoarseSizes[best_index];
  while (high - low > 2) {
    const uint32_t below = (low + best) / 2, above = (best + high + 1) / 2;
    std::vector<uint32_t> next;
    if (below != best && below > low) next.push_back(below);
    if (above != best && above < high) next.push_back(above);
    cost_all(next);
    if (below != best && below > low && cost_of(below, cost_of(best)) < cost_of(best)) {
      high = best;
      best = below;
    } else if (above != best && above < high && cost_of(above, cost_of(best)) < cost_of(best)) {
      low = best;
      best = above;
    } else {
      low = std::max(low, below);
      high = std::min(high, above);
      if (below == low && above == high && high - low <= 2) break;
    }
  }
  return best;
}

}  // namespace deltabuild
