// Which OLD places the match finder offers to the block plan.
#include "deltabuild/match_finder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "deltabuild/old_index.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes random_bytes(size_t size, unsigned seed) {
  std::mt19937 random(seed);
  Bytes bytes(size);
  for (auto& b : bytes) b = static_cast<uint8_t>(random());
  return bytes;
}

// NEW starts with a short motif that OLD holds at many places. Six of them
// agree one byte further than the seventh but then not at all; the seventh
// differs in that byte and agrees for the next 200. The lookup at NEW's
// start must offer the seventh: from there the plan follows OLD with one
// masked byte, where the others need a jump again after two blocks.
TEST(MatchFinder, OffersThePlaceThatKeepsAgreeingOverALongerExactOne) {
  const Bytes motif = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
  Bytes new_bytes = motif;
  new_bytes.push_back(0x99);
  const Bytes onward = random_bytes(200, 7);
  new_bytes.insert(new_bytes.end(), onward.begin(), onward.end());

  Bytes old_bytes = random_bytes(8192, 3);
  std::vector<uint32_t> decoys;
  for (uint32_t i = 0; i < 6; ++i) {
    const uint32_t at = 256 + i * 1024;
    std::copy(new_bytes.begin(), new_bytes.begin() + 9, old_bytes.begin() + at);
    old_bytes[at + 9] = static_cast<uint8_t>(new_bytes[9] ^ 0xFF);
    decoys.push_back(at);
  }
  const uint32_t keeps_agreeing = 7000;
  std::copy(new_bytes.begin(), new_bytes.end(), old_bytes.begin() + keeps_agreeing);
  old_bytes[keeps_agreeing + 8] = 0x00;

  const deltabuild::OldIndex index(old_bytes.data(), static_cast<uint32_t>(old_bytes.size()));
  const auto segments = deltabuild::find_match_segments(index, old_bytes.data(), new_bytes.data(),
                                                        static_cast<uint32_t>(new_bytes.size()), {});
  auto offered_at_start = [&](uint32_t old_start) {
    return std::any_of(segments.begin(), segments.end(), [&](const deltabuild::MatchSegment& m) {
      return m.new_start == 0 && m.old_start == old_start;
    });
  };
  EXPECT_TRUE(offered_at_start(keeps_agreeing));
  // The limits keep four places per lookup, so not every decoy is offered.
  EXPECT_LT(std::count_if(decoys.begin(), decoys.end(), offered_at_start), 6);
}

// Inside a range left out (where NEW follows OLD beyond a jump's reach),
// lookups are sparse but still find a long stretch that a jump can reach.
TEST(MatchFinder, RangesLeftOutAreStillLookedUpNowAndThen) {
  const Bytes old_bytes = random_bytes(65536, 11);
  Bytes new_bytes = random_bytes(20000, 12);
  std::copy(old_bytes.begin() + 10000, old_bytes.begin() + 13000, new_bytes.begin() + 8000);
  const deltabuild::OldIndex index(old_bytes.data(), static_cast<uint32_t>(old_bytes.size()));
  const std::vector<deltabuild::MatchSegment> left_out = {{0, 0, 20000}};
  const auto segments = deltabuild::find_match_segments(index, old_bytes.data(), new_bytes.data(),
                                                        static_cast<uint32_t>(new_bytes.size()), {}, left_out);
  const bool found = std::any_of(segments.begin(), segments.end(), [](const deltabuild::MatchSegment& m) {
    return m.old_start - m.new_start == 2000 && m.new_start <= 9024 && m.new_start + m.length >= 11000;
  });
  EXPECT_TRUE(found);
  EXPECT_LT(segments.size(), 8u) << "lookups at every byte where nothing agrees";
}

}  // namespace
