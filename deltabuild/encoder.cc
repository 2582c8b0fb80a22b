#include "deltabuild/encoder.h"

#include "deltabuild/block_size_search.h"
#include "deltabuild/delta_check.h"
#include "deltabuild/match_finder.h"
#include "deltabuild/old_index.h"
#include "zop/archive_format.h"
#include "zop/delta_decode.h"

namespace deltabuild {

namespace {

// Shares of the work, for the progress report.
constexpr double kIndexShare = 0.25, kMatchShare = 0.1, kSearchShare = 0.35;

std::function<void(double)> stage(const std::function<void(double)>& progress, double from, double share) {
  if (!progress) return {};
  return [=](double fraction) { progress(from + share * fraction); };
}

}  // namespace

bool encode_delta(const std::vector<uint8_t>& old_bytes, const std::vector<uint8_t>& new_bytes,
                  const EncoderSettings& settings, const std::function<void(double)>& progress,
                  EncodedDelta* out) {
  const uint32_t old_size = static_cast<uint32_t>(old_bytes.size());
  const uint32_t new_size = static_cast<uint32_t>(new_bytes.size());
  const OldIndex index(old_bytes.data(), old_size);
  if (progress) progress(kIndexShare);

  MatchFinderLimits limits;
  // Stretches in OLD beyond a jump's reach could only be met by the cursor.
  limits.position_limit = zop::kMaxJumpPosition + 1;
  const std::vector<MatchSegment> segments =
      find_match_segments(index, old_bytes.data(), new_bytes.data(), new_size, limits);
  if (progress) progress(kIndexShare + kMatchShare);

  const DeltaInput input{old_bytes.data(), old_size, new_bytes.data(), new_size, &segments};
  uint32_t block_size = settings.block_size;
  if (block_size == 0)
    block_size = choose_block_size(input, settings.breadth, stage(progress, kIndexShare + kMatchShare, kSearchShare));
  const double planned = kIndexShare + kMatchShare + kSearchShare;
  const BlockPlan plan = plan_blocks(input, block_size, settings.breadth, stage(progress, planned, 1.0 - planned));
  *out = emit_delta(plan, old_bytes.data(), new_bytes.data(), new_size);
  return delta_rebuilds_new(*out, old_bytes.data(), old_size, new_bytes.data(), new_size);
}

EncodedDelta encode_literal_only(const std::vector<uint8_t>& new_bytes) {
  BlockPlan plan;
  plan.block_size = zop::kMaxBlockSize;
  const uint32_t new_size = static_cast<uint32_t>(new_bytes.size());
  plan.kinds.assign(block_count_for(new_size, plan.block_size), zop::kKindLiteral);
  return emit_delta(plan, nullptr, new_bytes.data(), new_size);
}

}  // namespace deltabuild
