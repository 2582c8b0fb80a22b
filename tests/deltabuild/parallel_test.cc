// Work spread over threads: every piece runs once, a failure comes back to
// the caller, and the encoder's output does not depend on the number of
// threads.
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <vector>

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

}  // namespace
