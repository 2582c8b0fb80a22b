#include "deltabuild/suffix_array.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <vector>

#include "deltabuild/parallel.h"

namespace {

std::vector<uint32_t> sorted_by_comparison(const std::vector<uint8_t>& text) {
  std::vector<uint32_t> sa(text.size());
  std::iota(sa.begin(), sa.end(), 0);
  std::sort(sa.begin(), sa.end(), [&](uint32_t a, uint32_t b) {
    return std::lexicographical_compare(text.begin() + a, text.end(), text.begin() + b, text.end());
  });
  return sa;
}

std::vector<uint32_t> suffix_array(const std::vector<uint8_t>& text) {
  const auto sa = deltabuild::build_suffix_array(text.data(), static_cast<uint32_t>(text.size()));
  return std::vector<uint32_t>(sa.begin(), sa.end());
}

// Small alphabets make the repeated substrings that the recursion handles.
TEST(SuffixArray, MatchesSortingByComparison) {
  const unsigned seed = std::random_device{}();
  std::cout << "seed " << seed << "\n";
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  for (int round = 0; round < 300; ++round) {
    const size_t size = random() % 200;
    const unsigned alphabet = round % 3 == 0 ? 2 : round % 3 == 1 ? 4 : 256;
    std::vector<uint8_t> text(size);
    for (auto& byte : text) byte = static_cast<uint8_t>(random() % alphabet);
    ASSERT_EQ(suffix_array(text), sorted_by_comparison(text)) << "round " << round;
  }
}

// Large enough that the array lies in large pages where the system has them.
TEST(SuffixArray, MatchesSortingByComparisonWhenLarge) {
  std::mt19937 random(7);
  std::vector<uint8_t> text(600000);
  for (auto& byte : text) byte = static_cast<uint8_t>(random() % 4);
  EXPECT_EQ(suffix_array(text), sorted_by_comparison(text));
}

// Large enough that the sort works in halves on two threads, at the top and
// in the first recursion, with a run of equal bytes across the middle. Too
// large to sort by comparison: each suffix must sort before the next, and
// every position must be there once.
TEST(SuffixArray, SortedInHalvesOnTwoThreads) {
  std::mt19937 random(11);
  std::vector<uint8_t> text(6000000);
  for (auto& byte : text) byte = static_cast<uint8_t>(random() % 4);
  std::fill(text.begin() + 2998000, text.begin() + 3002000, uint8_t{2});
  deltabuild::set_thread_count(2);
  const std::vector<uint32_t> sa = suffix_array(text);
  deltabuild::set_thread_count(0);
  ASSERT_EQ(sa.size(), text.size());
  std::vector<bool> seen(text.size(), false);
  for (size_t i = 0; i < sa.size(); ++i) {
    ASSERT_LT(sa[i], text.size());
    ASSERT_FALSE(seen[sa[i]]) << "position " << sa[i] << " twice";
    seen[sa[i]] = true;
    if (i > 0) {
      ASSERT_TRUE(std::lexicographical_compare(text.begin() + sa[i - 1], text.end(), text.begin() + sa[i], text.end()))
          << "rank " << i;
    }
  }
}

TEST(SuffixArray, RunsAndPeriodicText) {
  for (const std::string& s : {std::string(""), std::string("a"), std::string(100, 'z'),
                               std::string("abababababababab"), std::string("mississippi"),
                               std::string("\xff\x00\xff\x00\xff", 5)}) {
    const std::vector<uint8_t> text(s.begin(), s.end());
    EXPECT_EQ(suffix_array(text), sorted_by_comparison(text)) << s;
  }
}

}  // namespace
