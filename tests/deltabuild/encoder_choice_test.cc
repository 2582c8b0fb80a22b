// Which block kinds the encoder chooses on small crafted pairs.
#include <gtest/gtest.h>

#include <random>

#include "deltabuild/block_dp.h"
#include "deltabuild/encoder.h"
#include "tests/support/plain_decoder.h"
#include "zop/archive_format.h"
#include "zop/delta_decode.h"

namespace {

using deltabuild::EncodedDelta;
using Bytes = std::vector<uint8_t>;

Bytes random_bytes(size_t size, unsigned seed) {
  std::mt19937 random(seed);
  Bytes bytes(size);
  for (auto& b : bytes) b = static_cast<uint8_t>(random());
  return bytes;
}

EncodedDelta encode(const Bytes& old_bytes, const Bytes& new_bytes, uint32_t block_size) {
  deltabuild::EncoderSettings settings;
  settings.block_size = block_size;
  EncodedDelta delta;
  EXPECT_TRUE(deltabuild::encode_delta(old_bytes, new_bytes, settings, {}, &delta));
  const auto decoded = test_support::plain_decode(
      old_bytes, delta.control, delta.literals,
      {delta.block_size, static_cast<uint32_t>(new_bytes.size()), delta.block_count, 10});
  EXPECT_EQ(decoded.new_bytes, new_bytes);
  EXPECT_FALSE(decoded.read_past_old_end);
  EXPECT_FALSE(decoded.read_past_literals_end);
  EXPECT_EQ(decoded.literals_used, delta.literals.size());
  return delta;
}

std::vector<uint32_t> counts(const EncodedDelta& d) { return {d.kind_counts, d.kind_counts + 4}; }

TEST(EncoderChoice, EachKindWhereItIsCheapest) {
  const Bytes old_bytes = random_bytes(4096, 1);
  struct Case {
    const char* what;
    Bytes new_bytes;
    std::vector<uint32_t> kinds;  // blocks of kind 0, 1, 2, 3
  };
  Bytes one_changed = old_bytes;
  for (size_t block = 0; block < 64; block += 4) one_changed[block * 64 + 10] ^= 0x55;
  Bytes moved(old_bytes.begin() + 2048, old_bytes.begin() + 2560);
  moved.insert(moved.end(), old_bytes.begin(), old_bytes.begin() + 512);
  const Case cases[] = {
      {"unchanged: every block at the cursor", old_bytes, {64, 0, 0, 0}},
      {"a byte changed in every fourth block: masked there", one_changed, {48, 16, 0, 0}},
      {"two stretches swapped: a jump to each", moved, {14, 0, 2, 0}},
      {"nothing in common: literals", random_bytes(1024, 2), {0, 0, 0, 16}},
  };
  for (const Case& c : cases) EXPECT_EQ(counts(encode(old_bytes, c.new_bytes, 64)), c.kinds) << c.what;
}

// Masked costs a bit per byte plus the changed bytes, literal eight bits per
// byte; but a literal block leaves OLD's position behind, which costs a jump
// later, so inside a file even a wholly changed block stays masked.
TEST(EncoderChoice, MaskedAgainstLiteralByChangedBytes) {
  const Bytes old_bytes = random_bytes(64, 3);
  struct Case {
    size_t block;
    int changed;  // of the block's 8 bytes
    int expected_kind;
  };
  const Case cases[] = {
      {7, 1, zop::kKindMasked},  {7, 6, zop::kKindMasked}, {7, 8, zop::kKindLiteral},
      {3, 8, zop::kKindMasked},
  };
  for (const Case& c : cases) {
    Bytes new_bytes = old_bytes;
    for (int i = 0; i < c.changed; ++i) new_bytes[c.block * 8 + i] ^= 0xFF;
    const EncodedDelta d = encode(old_bytes, new_bytes, 8);
    std::vector<uint32_t> expected = {7, 0, 0, 0};
    expected[c.expected_kind] = 1;
    EXPECT_EQ(counts(d), expected) << "block " << c.block << ", " << c.changed << " changed";
  }
}

TEST(EncoderChoice, BlockCountHasNoSurplus) {
  const Bytes old_bytes = random_bytes(1000, 4);
  struct Case {
    size_t new_size;
    uint32_t block_size;
    uint32_t blocks;
  };
  const Case cases[] = {{0, 16, 0}, {1, 16, 1}, {16, 16, 1}, {17, 16, 2}, {1000, 256, 4}, {999, 1, 999}, {1000, 7, 143}};
  for (const Case& c : cases) {
    const Bytes new_bytes(old_bytes.begin(), old_bytes.begin() + c.new_size);
    const EncodedDelta d = encode(old_bytes, new_bytes, c.block_size);
    EXPECT_EQ(d.block_count, c.blocks) << c.new_size << " bytes in blocks of " << c.block_size;
  }
}

// The decoder pads a read beyond OLD's end with zeros, so NEW = OLD + zeros
// would seem to match at the cursor; that must not be relied on.
TEST(EncoderChoice, NeverReadsBeyondOldsEnd) {
  const Bytes old_bytes = random_bytes(100, 5);
  Bytes new_bytes = old_bytes;
  new_bytes.resize(128, 0);
  for (uint32_t block_size : {0u, 16u, 64u, 256u}) encode(old_bytes, new_bytes, block_size);
  encode({}, new_bytes, 0);
}

TEST(EncoderChoice, AutomaticSizeTakesLargeBlocksForUnchangedText) {
  Bytes text;
  for (int i = 0; text.size() < 50000; ++i) {
    const std::string line = "line " + std::to_string(i * 7919 % 10007) + " of some text\n";
    text.insert(text.end(), line.begin(), line.end());
  }
  const EncodedDelta d = encode(text, text, 0);
  EXPECT_EQ(d.block_size, zop::kMaxBlockSize);
  EXPECT_EQ(d.kind_counts[0], d.block_count);
}

// Jumps reach OLD positions up to 2^24 - 1; a block that agrees only beyond
// that must come another way. The program is given the stretches directly,
// so no index of 16 MiB is built.
TEST(EncoderChoice, JumpPositionsStopAtTheFormatsLimit) {
  const uint32_t limit = zop::kMaxJumpPosition;
  Bytes old_bytes(limit + 1024, 0);
  const Bytes first = random_bytes(64, 6), second = random_bytes(64, 7);
  std::copy(first.begin(), first.end(), old_bytes.begin() + limit);
  std::copy(second.begin(), second.end(), old_bytes.begin() + limit + 1 + 200);
  Bytes new_bytes = first;
  new_bytes.insert(new_bytes.end(), second.begin(), second.end());
  const deltabuild::SegmentStore segments({{0, limit, 64}, {64, limit + 1 + 200, 64}});
  const deltabuild::DeltaInput input{old_bytes.data(), static_cast<uint32_t>(old_bytes.size()), new_bytes.data(),
                                     static_cast<uint32_t>(new_bytes.size()), &segments};
  const deltabuild::BlockPlan plan = deltabuild::plan_blocks(input, 64, {}, {});
  EXPECT_EQ(plan.kinds, (std::vector<uint8_t>{zop::kKindJump, zop::kKindLiteral}));
  EXPECT_EQ(plan.jump_positions, std::vector<uint32_t>{limit});
}

// Beyond a jump's reach the cursor, once lost, cannot come back: where NEW
// goes on following OLD there after whole blocks that differ, those blocks
// are masked (every byte replaced) rather than literal, dearer by a mask
// each, so that the cursor stays in step and the rest is taken at it.
TEST(EncoderChoice, CursorBeyondTheReachKeptInStepThroughReplacedBlocks) {
  const uint32_t limit = zop::kMaxJumpPosition;
  const uint32_t from = limit - 128;  // NEW's first byte in OLD; its third block is beyond the reach
  Bytes old_bytes(limit + 1024, 0);
  const Bytes tail = random_bytes(1024 + 128, 9);
  std::copy(tail.begin(), tail.end(), old_bytes.begin() + from);
  for (const uint32_t replaced : {1u, 4u}) {
    Bytes new_bytes(tail.begin(), tail.end());
    const uint32_t first_replaced = 4;  // blocks of 64 bytes
    const Bytes other = random_bytes(64 * replaced, 10);
    std::copy(other.begin(), other.end(), new_bytes.begin() + 64 * first_replaced);
    const uint32_t agrees_again = 64 * (first_replaced + replaced);
    const deltabuild::SegmentStore segments({{0, from, 64 * first_replaced},
                                             {agrees_again, from + agrees_again,
                                              static_cast<uint32_t>(new_bytes.size()) - agrees_again}});
    const deltabuild::DeltaInput input{old_bytes.data(), static_cast<uint32_t>(old_bytes.size()), new_bytes.data(),
                                       static_cast<uint32_t>(new_bytes.size()), &segments};
    const deltabuild::BlockPlan plan = deltabuild::plan_blocks(input, 64, {}, {});
    std::vector<uint8_t> expected(new_bytes.size() / 64, zop::kKindOldAtCursor);
    expected[0] = zop::kKindJump;
    for (uint32_t b = first_replaced; b < first_replaced + replaced; ++b) expected[b] = zop::kKindMasked;
    EXPECT_EQ(plan.kinds, expected) << replaced << " replaced";
    EXPECT_EQ(plan.jump_positions, std::vector<uint32_t>{from});
  }
}

}  // namespace

namespace {

// One program plans every sampled part of a block size; each part must cost
// what it costs planned alone, wherever it starts among many segments.
TEST(EncoderChoice, PartsCostWhatTheyCostAlone) {
  const Bytes old_bytes = random_bytes(8192, 8);
  Bytes new_bytes(8192);
  std::vector<deltabuild::MatchSegment> segments;
  for (uint32_t s = 0; s < new_bytes.size(); s += 32) {
    // Each 32-byte piece comes from a scattered place in OLD: 256 segments.
    const uint32_t from = (s * 37) % (8192 - 32);
    std::copy(old_bytes.begin() + from, old_bytes.begin() + from + 32, new_bytes.begin() + s);
    segments.push_back({s, from, 32});
  }
  const deltabuild::SegmentStore store(segments);
  const deltabuild::DeltaInput input{old_bytes.data(), 8192, new_bytes.data(), 8192, &store};
  const std::vector<deltabuild::BlockRange> parts = {{0, 40, 0}, {700, 100, 5000}, {300, 90, 3}, {1000, 24, 8000}};
  uint64_t alone = 0;
  for (const auto& part : parts) alone += deltabuild::plan_cost(input, 8, {part}, {});
  EXPECT_EQ(deltabuild::plan_cost(input, 8, parts, {}), alone);
  // Every part's blocks lie in a segment: one jump per 32 bytes at most.
  EXPECT_LE(deltabuild::plan_cost(input, 8, {parts[1]}, {}), 100 / 4 * 26 + 100 * 2u);
}

}  // namespace
