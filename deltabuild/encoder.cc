#include "deltabuild/encoder.h"

#include <algorithm>
#include <memory>

#include "deltabuild/block_size_search.h"
#include "deltabuild/delta_check.h"
#include "deltabuild/long_runs.h"
#include "deltabuild/match_finder.h"
#include "deltabuild/old_index.h"
#include "zop/archive_format.h"
#include "zop/delta_decode.h"

namespace deltabuild {

namespace {

// Shares of the work, for the progress report.
constexpr double kIndexShare = 0.25, kMatchShare = 0.1, kSearchShare = 0.35;

// OLD positions a jump can name.
constexpr uint32_t kJumpReach = zop::kMaxJumpPosition + 1;

// NEW beyond a jump's reach is mostly taken at the cursor, whatever the
// breadth: half the states and jump candidates keep a file of hundreds of
// megabytes within a few seconds, for a payload within a few parts in a
// thousand of the full breadth's on such files.
constexpr uint32_t kLargeStates = 8, kLargeJumpCandidates = 4;

std::function<void(double)> stage(const std::function<void(double)>& progress, double from, double share) {
  if (!progress) return {};
  return [=](double fraction) { progress(from + share * fraction); };
}

}  // namespace

bool encode_delta(ByteView old_bytes, ByteView new_bytes, const EncoderSettings& settings,
                  const std::function<void(double)>& progress, EncodedDelta* out) {
  return encode_delta(old_bytes, new_bytes, settings, progress, {}, out);
}

bool encode_delta(ByteView old_view, ByteView new_view, const EncoderSettings& settings,
                  const std::function<void(double)>& progress, const NewUnneeded& new_unneeded,
                  EncodedDelta* out) {
  const uint8_t* old_bytes = old_view.data;
  const uint8_t* new_bytes = new_view.data;
  const uint32_t old_size = static_cast<uint32_t>(old_view.size);
  const uint32_t new_size = static_cast<uint32_t>(new_view.size);
  MatchFinderLimits limits;
  // Stretches in OLD beyond a jump's reach could only be met by the cursor.
  limits.position_limit = kJumpReach;

  // Where NEW follows OLD beyond a jump's reach, only the cursor can take
  // it: the search for jumps is kept for the rest, a block's length short
  // of each such stretch's ends, so that blocks across an end are served.
  std::vector<MatchSegment> left_out;
  if (old_size > kJumpReach) {
    LongRunLimits run_limits;
    run_limits.from_old = limits.position_limit;
    for (const MatchSegment& run : find_long_runs(old_bytes, old_size, new_bytes, new_size, run_limits))
      if (run.length > 2 * zop::kMaxBlockSize)
        left_out.push_back({run.new_start + zop::kMaxBlockSize, run.old_start + zop::kMaxBlockSize,
                            run.length - 2 * zop::kMaxBlockSize});
    if (new_unneeded) new_unneeded(0, new_size);
  }

  // A lookup compares at most query_cap bytes: an index of the first 16 MiB
  // and that much more finds every place a jump can reach, as exactly as an
  // index of all of OLD.
  const uint32_t indexed = static_cast<uint32_t>(std::min<uint64_t>(old_size, uint64_t{kJumpReach} + limits.query_cap));
  auto index = std::make_unique<OldIndex>(old_bytes, old_size, indexed);
  if (progress) progress(kIndexShare);
  // Passes that read NEW in order say how far they got: behind them, its
  // pages can go.
  uint64_t let_go = 0;
  auto behind = [&](uint64_t end) {
    if (new_unneeded && end > let_go) new_unneeded(let_go, end - let_go);
    let_go = end;
  };
  const SegmentStore segments = find_match_segments(
      *index, old_bytes, new_bytes, new_size, limits, left_out,
      old_size > kJumpReach ? std::function<void(uint64_t)>(behind) : std::function<void(uint64_t)>());
  index.reset();  // its memory is wanted by what follows
  if (progress) progress(kIndexShare + kMatchShare);

  const DeltaInput input{old_bytes, old_size, new_bytes, new_size, &segments};
  SearchBreadth breadth = settings.breadth;
  if (new_size > kJumpReach) {
    breadth.states = std::min(breadth.states, kLargeStates);
    breadth.jump_candidates = std::min(breadth.jump_candidates, kLargeJumpCandidates);
  }
  uint32_t block_size = settings.block_size;
  if (block_size == 0)
    block_size = choose_block_size(input, breadth, stage(progress, kIndexShare + kMatchShare, kSearchShare));
  const double planned = kIndexShare + kMatchShare + kSearchShare;
  const BlockPlan plan = plan_blocks(input, block_size, breadth, stage(progress, planned, 1.0 - planned));
  let_go = 0;
  *out = emit_delta(plan, old_bytes, new_bytes, new_size, [&](uint64_t end) { behind(end); });
  let_go = 0;
  return delta_rebuilds_new(*out, old_bytes, old_size, new_bytes, new_size,
                            [&](uint64_t end, uint64_t) { behind(end); });
}

EncodedDelta encode_literal_only(ByteView new_bytes) {
  BlockPlan plan;
  plan.block_size = zop::kMaxBlockSize;
  const uint32_t new_size = static_cast<uint32_t>(new_bytes.size);
  plan.kinds.assign(block_count_for(new_size, plan.block_size), zop::kKindLiteral);
  return emit_delta(plan, nullptr, new_bytes.data, new_size);
}

}  // namespace deltabuild
