// Work spread over threads: every piece runs once, a failure comes back to
// the caller, and the encoder's output does not depend on the number of
// threads.
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <vector>

#include "deltabuild/block_dp.h"
#include "deltabuild/encoder.h"
#include "deltabuild/parallel.h"
#include "tests/support/test_patch.h"

namespace {

// Sets the number of threads for one test, and puts the default back.
class Threads {
 public:
  explicit Threads(unsigned count) { deltabuild::set_thread_count(count); }
  ~Threads() { deltabuild::set_thread_count(0); }
};

TEST(ParallelFor, EveryPieceOnceWithAnyNumberOfThreads) {
  for (unsigned threads : {1u, 2u, 3u, 8u}) {
    Threads set(threads);
    for (size_t count : {size_t{0}, size_t{1}, size_t{2}, size_t{100}}) {
      std::vector<std::atomic<int>> runs(count);
      deltabuild::parallel_for(count, [&](size_t i) {
        ++runs[i];
        // A piece's own pieces run on its thread.
        deltabuild::parallel_for(3, [&](size_t) { ++runs[i]; });
      });
      for (size_t i = 0; i < count; ++i) EXPECT_EQ(runs[i], 4) << threads << " threads, piece " << i;
    }
  }
}

TEST(ParallelFor, AFailureReachesTheCaller) {
  for (unsigned threads : {1u, 2u}) {
    Threads set(threads);
    EXPECT_THROW(deltabuild::parallel_for(10,
                                          [](size_t i) {
                                            if (i == 3) throw std::runtime_error("piece 3");
                                          }),
                 std::runtime_error);
  }
}

TEST(ParallelFor, DefaultIsOneThreadPerCore) {
  Threads set(0);
  EXPECT_GE(deltabuild::thread_count(), 1u);
  deltabuild::set_thread_count(5);
  EXPECT_EQ(deltabuild::thread_count(), 5u);
}

// A pair large enough that NEW is searched in several chunks, block sizes
// are tried on sampled parts, and the block program runs in several stretches.
TEST(ParallelEncoder, SameDeltaWithAnyNumberOfThreads) {
  const test_support::Bytes old_bytes = test_support::sample_bytes(5u << 19, 21);
  test_support::Bytes new_bytes = old_bytes;
  for (size_t p = 777; p < new_bytes.size(); p += 1531) new_bytes[p] ^= 0x5a;
  const test_support::Bytes inserted = test_support::sample_bytes(40000, 22);
  new_bytes.insert(new_bytes.begin() + 900000, inserted.begin(), inserted.end());
  new_bytes.erase(new_bytes.begin() + 2000000, new_bytes.begin() + 2030000);

  deltabuild::EncodedDelta first;
  for (unsigned threads : {1u, 2u, 3u}) {
    Threads set(threads);
    deltabuild::EncodedDelta delta;
    ASSERT_TRUE(deltabuild::encode_delta(old_bytes, new_bytes, {}, {}, &delta)) << threads;
    if (threads == 1) {
      first = delta;
      continue;
    }
    EXPECT_EQ(delta.block_size, first.block_size) << threads;
    EXPECT_TRUE(delta.control == first.control) << threads << " threads";
    EXPECT_TRUE(delta.literals == first.literals) << threads << " threads";
  }
}

// The plan of a long NEW is run forward in parts, the later ones from a
// guess that the true states must meet. Two shapes: NEW follows OLD with a
// few changes (the parts meet at once), and NEW follows OLD one byte on,
// offered only at its start (a part started from the guess never finds that
// diagonal, so the true run must go through every part).
TEST(ParallelEncoder, SamePlanWhetherThePartsMeetOrNot) {
  constexpr uint32_t kSize = 512u << 10, kBlock = 4;
  const test_support::Bytes old_bytes = test_support::sample_bytes(kSize + 1, 23);
  struct Shape {
    const char* name;
    test_support::Bytes new_bytes;
    std::vector<deltabuild::MatchSegment> segments;
  };
  std::vector<Shape> shapes(2);
  shapes[0].name = "a few changes";
  shapes[0].new_bytes.assign(old_bytes.begin(), old_bytes.begin() + kSize);
  for (size_t p = 1000; p < kSize; p += 30011) shapes[0].new_bytes[p] ^= 0x33;
  shapes[0].segments = {{0, 0, kSize}};
  shapes[1].name = "one byte on";
  shapes[1].new_bytes.assign(old_bytes.begin() + 1, old_bytes.end());
  shapes[1].segments = {{0, 1, 1000}};
  for (const Shape& shape : shapes) {
    const deltabuild::SegmentStore segments(shape.segments);
    const deltabuild::DeltaInput input{old_bytes.data(), static_cast<uint32_t>(old_bytes.size()),
                                       shape.new_bytes.data(), kSize, &segments};
    deltabuild::BlockPlan first;
    for (unsigned threads : {1u, 2u, 3u, 5u}) {
      Threads set(threads);
      const deltabuild::BlockPlan plan = deltabuild::plan_blocks(input, kBlock, {}, {});
      if (threads == 1) {
        first = plan;
        continue;
      }
      EXPECT_EQ(plan.cost_bits, first.cost_bits) << shape.name << ", " << threads << " threads";
      EXPECT_TRUE(plan.kinds == first.kinds) << shape.name << ", " << threads << " threads";
      EXPECT_EQ(plan.jump_positions, first.jump_positions) << shape.name << ", " << threads << " threads";
    }
  }
}

}  // namespace
