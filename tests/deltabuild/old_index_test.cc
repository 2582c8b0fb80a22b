// Where a needle stands among OLD's sorted suffixes: the lookups start from
// tables by the first bytes, which must not change the rank found.
#include "deltabuild/old_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// -1, 0, 1 as OLD's suffix at `position` sorts before, with, after the
// needle; 0 when the needle is a prefix of the suffix.
int compare_suffix(const Bytes& old_bytes, uint32_t position, const Bytes& needle) {
  for (size_t i = 0; i < needle.size(); ++i) {
    if (position + i == old_bytes.size()) return -1;  // the suffix ends first
    if (old_bytes[position + i] != needle[i]) return old_bytes[position + i] < needle[i] ? -1 : 1;
  }
  return 0;
}

// OLD is mostly "ab" followed by any byte, so the pair "ab" has far more
// suffixes than most, with every third byte, and OLD ends in "ab".
TEST(OldIndex, RanksAreWhereTheNeedleSorts) {
  // A large OLD where one pair of first bytes has most suffixes, and a small
  // one, indexed by its first byte only.
  for (const size_t old_size : {60000, 3000}) {
    SCOPED_TRACE(old_size);
    std::mt19937 random(31);
    Bytes old_bytes;
    while (old_bytes.size() < old_size) {
      old_bytes.push_back('a');
      old_bytes.push_back('b');
      old_bytes.push_back(static_cast<uint8_t>(random() % 5 == 0 ? 'a' : random()));
    }
    old_bytes.push_back('a');
    old_bytes.push_back('b');
    const uint32_t size = static_cast<uint32_t>(old_bytes.size());
    const deltabuild::OldIndex index(old_bytes.data(), size);

    std::vector<uint32_t> sorted(size);
    for (uint32_t i = 0; i < size; ++i) sorted[i] = i;
    std::sort(sorted.begin(), sorted.end(), [&](uint32_t x, uint32_t y) {
      return std::lexicographical_compare(old_bytes.begin() + x, old_bytes.end(), old_bytes.begin() + y,
                                          old_bytes.end());
    });

    for (int trial = 0; trial < 3000; ++trial) {
      Bytes needle;
      const size_t length = 1 + random() % 12;
      const uint32_t from = random() % size;
      for (size_t i = 0; i < length; ++i) needle.push_back(from + i < size ? old_bytes[from + i] : 'b');
      if (trial % 3 == 0) needle.back() = static_cast<uint8_t>(random());
      if (trial % 7 == 0) needle[0] = 'a';
      if (trial % 7 == 0 && needle.size() > 1) needle[1] = 'b';

      const size_t rank = index.rank_of(needle.data(), needle.size());
      ASSERT_LE(rank, size);
      const size_t before = static_cast<size_t>(std::count_if(
          sorted.begin(), sorted.end(), [&](uint32_t p) { return compare_suffix(old_bytes, p, needle) < 0; }));
      const size_t with = static_cast<size_t>(std::count_if(
          sorted.begin(), sorted.end(), [&](uint32_t p) { return compare_suffix(old_bytes, p, needle) == 0; }));
      // Where suffixes begin with the whole needle, any of them will do.
      if (with == 0) EXPECT_EQ(rank, before) << "trial " << trial;
      else EXPECT_TRUE(rank >= before && rank < before + with) << "trial " << trial;
    }
  }
}

}  // namespace
