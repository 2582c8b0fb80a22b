// The compact store must give back every stretch exactly as it was added,
// read from any place, whatever its fields need.
#include "deltabuild/segment_store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace {

using deltabuild::MatchSegment;
using deltabuild::SegmentStore;

bool same(const MatchSegment& a, const MatchSegment& b) {
  return a.new_start == b.new_start && a.old_start == b.old_start && a.length == b.length;
}

// Mostly short stretches close together, as lookups find them, with the
// ones a slot cannot hold: places beyond 16 MiB, 255 bytes and longer,
// gaps of 64 KiB and more, runs of one start, and more than a page's worth.
std::vector<MatchSegment> mixed_stretches(size_t count, unsigned seed) {
  std::mt19937 random(seed);
  std::vector<MatchSegment> stretches;
  uint32_t at = 0;
  for (size_t i = 0; i < count; ++i) {
    const uint32_t kind = random() % 16;
    if (kind == 0) at += 65536 + random() % 3;
    else if (kind > 4) at += random() % 3;
    uint32_t old_start = random() % (1u << 24);
    uint32_t length = 4 + random() % 28;
    if (kind == 1) old_start = (1u << 24) - 1 + random() % 3;
    if (kind == 2) old_start = UINT32_MAX - random() % 2;
    if (kind == 3) length = 254 + random() % 3;
    if (kind == 4) length = UINT32_MAX - random() % 2;
    stretches.push_back({at, old_start, length});
  }
  return stretches;
}

TEST(SegmentStore, GivesBackEveryStretchFromAnyPlace) {
  const std::vector<MatchSegment> stretches = mixed_stretches(20000, 5);
  // Built whole, and built in pieces that are joined as the finder's chunks are.
  const SegmentStore whole(stretches);
  SegmentStore joined;
  for (size_t from = 0; from < stretches.size();) {
    const size_t to = std::min(stretches.size(), from + 1 + from % 7001);
    joined.append(SegmentStore(std::vector<MatchSegment>(stretches.begin() + from, stretches.begin() + to)));
    from = to;
  }
  const SegmentStore* stores[] = {&whole, &joined};
  for (const SegmentStore* store : stores) {
    ASSERT_EQ(store->size(), stretches.size());
    size_t i = 0;
    for (const MatchSegment& m : *store) {
      ASSERT_LT(i, stretches.size());
      ASSERT_TRUE(same(m, stretches[i])) << "stretch " << i;
      ++i;
    }
    EXPECT_EQ(i, stretches.size());
    for (const size_t from : {size_t{0}, size_t{4095}, size_t{4096}, size_t{12345}, stretches.size() - 1}) {
      SegmentStore::Cursor cursor = store->cursor_at(from);
      for (size_t k = from; k < std::min(stretches.size(), from + 5000); ++k, cursor.next()) {
        ASSERT_FALSE(cursor.at_end());
        ASSERT_TRUE(same(*cursor, stretches[k])) << "from " << from << ", stretch " << k;
      }
    }
    EXPECT_TRUE(store->cursor_at(stretches.size()).at_end());
    EXPECT_TRUE(store->cursor_at(stretches.size() + 9).at_end());
  }
}

// Where the block program starts reading: the first stretch such that it
// or one before it ends beyond the position.
TEST(SegmentStore, FindsTheFirstStretchReachingBeyondAPlace) {
  std::vector<MatchSegment> stretches = mixed_stretches(30000, 9);
  for (MatchSegment& m : stretches) m.length = std::min<uint32_t>(m.length, 1u << 20);  // ends within reach
  SegmentStore store;
  for (size_t from = 0; from < stretches.size(); from += 5000)
    store.append(SegmentStore(std::vector<MatchSegment>(stretches.begin() + from,
                                                        stretches.begin() + std::min(stretches.size(), from + 5000))));
  std::mt19937 random(10);
  const uint64_t last_start = stretches.back().new_start;
  for (int trial = 0; trial < 300; ++trial) {
    const uint64_t position = trial == 0 ? 0 : random() % (last_start + (2u << 20));
    size_t expected = 0;
    for (uint64_t reach = 0; expected < stretches.size(); ++expected) {
      reach = std::max(reach, uint64_t{stretches[expected].new_start} + stretches[expected].length);
      if (reach > position) break;
    }
    EXPECT_EQ(store.first_reaching_beyond(position).index(), expected) << "position " << position;
  }
}

}  // namespace
