// The long stretches found by the rolling hash, and the index that covers
// only the first part of OLD: what each finds is exact, and nothing a large
// file's patch could use is missed.
#include "deltabuild/long_runs.h"

#include <gtest/gtest.h>

#include <random>

#include "deltabuild/old_index.h"

namespace {

using Bytes = std::vector<uint8_t>;
using deltabuild::MatchSegment;

Bytes random_bytes(size_t size, unsigned seed) {
  std::mt19937 random(seed);
  Bytes bytes(size);
  for (auto& b : bytes) b = static_cast<uint8_t>(random());
  return bytes;
}

std::vector<MatchSegment> runs_of(const Bytes& old_bytes, const Bytes& new_bytes, uint32_t from_old) {
  deltabuild::LongRunLimits limits;
  limits.from_old = from_old;
  const auto runs = deltabuild::find_long_runs(old_bytes.data(), static_cast<uint32_t>(old_bytes.size()),
                                               new_bytes.data(), static_cast<uint32_t>(new_bytes.size()), limits);
  // Every stretch exact, long enough, past from_old, in order, apart.
  uint64_t end = 0;
  for (const MatchSegment& r : runs) {
    EXPECT_GE(r.new_start, end);
    EXPECT_GE(r.old_start, from_old);
    EXPECT_GE(r.length, limits.min_length);
    EXPECT_TRUE(std::equal(new_bytes.begin() + r.new_start, new_bytes.begin() + r.new_start + r.length,
                           old_bytes.begin() + r.old_start));
    end = uint64_t{r.new_start} + r.length;
  }
  return runs;
}

uint64_t covered(const std::vector<MatchSegment>& runs) {
  uint64_t total = 0;
  for (const MatchSegment& r : runs) total += r.length;
  return total;
}

TEST(LongRuns, FindsTheStretchesThatEditsLeave) {
  const Bytes old_bytes = random_bytes(1 << 20, 1);
  struct Case {
    const char* what;
    Bytes new_bytes;
    uint32_t from_old;
    uint64_t at_least_covered;
  };
  Bytes replaced = old_bytes;
  for (size_t at = 5000; at < replaced.size(); at += 20000) replaced[at] ^= 0x40;
  Bytes shifted(old_bytes.begin(), old_bytes.begin() + 300000);
  const Bytes inserted = random_bytes(77, 2);
  shifted.insert(shifted.end(), inserted.begin(), inserted.end());
  shifted.insert(shifted.end(), old_bytes.begin() + 300000 + 13, old_bytes.end());  // and 13 deleted
  Bytes moved(old_bytes.begin() + 700000, old_bytes.begin() + 701500);  // 1500 bytes, any alignment
  const Bytes filler = random_bytes(3001, 3);
  moved.insert(moved.begin(), filler.begin(), filler.end());
  const Case cases[] = {
      {"bytes replaced here and there", replaced, 0, old_bytes.size() - 60 * 1024},
      {"bytes inserted and deleted", shifted, 0, shifted.size() - 2 * 1024},
      {"a stretch moved, at any alignment", moved, 0, 1500 - 600},
      {"only OLD past from_old counts", replaced, 1 << 19, (1 << 19) - 30 * 1024},
      {"nothing in common", random_bytes(100000, 4), 0, 0},
  };
  for (const Case& c : cases) {
    const auto runs = runs_of(old_bytes, c.new_bytes, c.from_old);
    EXPECT_GE(covered(runs), c.at_least_covered) << c.what;
    if (c.at_least_covered == 0) {
      EXPECT_TRUE(runs.empty()) << c.what;
    }
  }
  EXPECT_LE(covered(runs_of(old_bytes, replaced, 1 << 19)), (1u << 19) + 1) << "stretches below from_old";
}

TEST(LongRuns, ShortStretchesAreNotReported) {
  const Bytes old_bytes = random_bytes(200000, 5);
  Bytes new_bytes = random_bytes(50000, 6);
  std::copy(old_bytes.begin() + 90000, old_bytes.begin() + 90000 + 1000, new_bytes.begin() + 10000);
  EXPECT_TRUE(runs_of(old_bytes, new_bytes, 0).empty());
  std::copy(old_bytes.begin() + 90000, old_bytes.begin() + 90000 + 1100, new_bytes.begin() + 10000);
  const auto runs = runs_of(old_bytes, new_bytes, 0);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].new_start, 10000u);
  EXPECT_EQ(runs[0].old_start, 90000u);
  EXPECT_EQ(runs[0].length, 1100u);
}

// An index of OLD's first part gives only places in that part, with their
// agreement counted inside it, and finds what a whole index finds there.
TEST(OldIndex, PartIndexFindsWhatTheWholeFindsThere) {
  Bytes old_bytes = random_bytes(300000, 7);
  const Bytes needle(old_bytes.begin() + 1000, old_bytes.begin() + 1200);
  std::copy(needle.begin(), needle.end(), old_bytes.begin() + 150000);  // inside the part
  std::copy(needle.begin(), needle.end(), old_bytes.begin() + 250000);  // beyond it
  std::copy(needle.begin(), needle.begin() + 100, old_bytes.begin() + 199950);  // across its end
  const uint32_t part = 200000;
  const deltabuild::OldIndex whole(old_bytes.data(), static_cast<uint32_t>(old_bytes.size()));
  const deltabuild::OldIndex first(old_bytes.data(), static_cast<uint32_t>(old_bytes.size()), part);
  EXPECT_EQ(first.size(), old_bytes.size());
  std::vector<deltabuild::OldMatch> from_whole, from_first;
  whole.best_matches(needle.data(), needle.size(), 4, 8, part, 64, &from_whole);
  first.best_matches(needle.data(), needle.size(), 4, 8, part, 64, &from_first);
  auto has = [](const std::vector<deltabuild::OldMatch>& matches, uint32_t position, uint32_t length) {
    return std::any_of(matches.begin(), matches.end(),
                       [&](const deltabuild::OldMatch& m) { return m.position == position && m.length == length; });
  };
  for (const auto* matches : {&from_whole, &from_first}) {
    EXPECT_TRUE(has(*matches, 1000, 200));
    EXPECT_TRUE(has(*matches, 150000, 200));
  }
  EXPECT_TRUE(has(from_first, 199950, 50)) << "agreement is counted inside the part";
  for (const auto& m : from_first) EXPECT_LT(m.position, part);
}

}  // namespace
