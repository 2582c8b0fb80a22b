/*
 * Walks a block plan over OLD and NEW and writes the control stream and literal area.
 * literal_count makes the same walk first, only to size the literals, so both must move the cursor
 * alike. A caller's passed therefore hears NEW's positions twice, from the start each time.
 */
#include "deltabuild/delta_emit.h"

#include <algorithm>

#include "zop/control_stream_writer.h"
#include "zop/delta_decode.h"

namespace deltabuild {

namespace {

// The literal area's length, so that it is allocated once: grown step by
// step, a literal area of a hundred megabytes would take twice that for a
// while.
size_t literal_count(const BlockPlan& plan, const uint8_t* old_bytes, const uint8_t* new_bytes, uint32_t new_size,
                     const NewPassed& passed) {
  size_t count = 0;
  uint32_t cursor = 0;
  size_t next_jump = 0;
  uint64_t next_report = kPassedStep;
  for (uint32_t i = 0; i < plan.kinds.size(); ++i) {
    const uint32_t start = i * plan.block_size;
    if (passed && start >= next_report) {
      passed(start);
      next_report = uint64_t{start} + kPassedStep;
    }
    // The last block may be short: with blocks of 4 and a NEW of 10 bytes, the third starts at 8
    // and has length 2.
    const uint32_t length = std::min(plan.block_size, new_size - start);
    switch (plan.kinds[i]) {
      case zop::kKindOldAtCursor:
        cursor += length;
        break;
      case zop::kKindMasked:
        for (uint32_t j = 0; j < length; ++j) count += old_bytes[cursor + j] != new_bytes[start + j];
        cursor += length;
        break;
      case zop::kKindJump:
        // jump_positions holds one entry per jump block, in block order.
        cursor = plan.jump_positions[next_jump++] + length;
        break;
      default:
        // Literal blocks neither read OLD nor move the cursor, so a plan of literals alone works
        // with a null old_bytes.
        count += length;
        break;
    }
  }
  return count;
}

}  // namespace

EncodedDelta emit_delta(const BlockPlan& plan, const uint8_t* old_bytes, const uint8_t* new_bytes,
                        uint32_t new_size, const NewPassed& passed) {
  EncodedDelta out;
  out.block_size = plan.block_size;
  out.block_count = static_cast<uint32_t>(plan.kinds.size());
  out.literals.reserve(literal_count(plan, old_bytes, new_bytes, new_size, passed));
  zop::ControlStreamWriter bits;
  uint32_t cursor = 0;  // OLD's read position in the decoder
  size_t next_jump = 0;
  uint64_t next_report = kPassedStep;
  for (uint32_t i = 0; i < out.block_count; ++i) {
    const uint32_t start = i * plan.block_size;
    if (passed && start >= next_report) {
      passed(start);
      next_report = uint64_t{start} + kPassedStep;
    }
    const uint32_t length = std::min(plan.block_size, new_size - start);
    const int kind = plan.kinds[i];
    ++out.kind_counts[kind];
    // The kind goes first, ahead of the mask bits or position that belong to it.
    bits.write_kind(kind);
    switch (kind) {
      case zop::kKindOldAtCursor:
        cursor += length;
        break;
      case zop::kKindMasked:
        for (uint32_t j = 0; j < length; ++j) {
          const bool keep = old_bytes[cursor + j] == new_bytes[start + j];
          // One bit per byte: OLD abcd against NEW abXd writes 1, 1, 0, 1 and stores only X.
          bits.write_bit(keep ? 1 : 0);
          if (!keep) out.literals.push_back(new_bytes[start + j]);
        }
        cursor += length;
        break;
      case zop::kKindJump:
        cursor = plan.jump_positions[next_jump++];
        // The position written is the block's start in OLD, before the cursor moves past it.
        bits.write_position(cursor);
        cursor += length;
        break;
      default:
        out.literals.insert(out.literals.end(), new_bytes + start, new_bytes + start + length);
        break;
    }
  }
  out.control = bits.take_bytes();
  return out;
}

}  // namespace deltabuild
