// Every position of the OLD file, sorted by what follows it, so that the
// builder can ask where OLD agrees longest with a stretch of NEW.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "deltabuild/large_array.h"

namespace deltabuild {

struct OldMatch {
  uint32_t position;  // in OLD
  uint32_t length;    // bytes that agree, at most the cap of the query
};

class OldIndex {
 public:
  // Borrows `old_bytes`, which must outlive the index. Only positions in
  // the first `indexed_size` bytes are indexed, and agreement is counted
  // inside them: a patch can jump only into the first 16 MiB of OLD, and
  // the index of a large OLD would cost four bytes per byte for nothing.
  OldIndex(const uint8_t* old_bytes, uint32_t old_size, uint32_t indexed_size);
  OldIndex(const uint8_t* old_bytes, uint32_t old_size) : OldIndex(old_bytes, old_size, old_size) {}

  // Up to `limit` OLD positions whose following bytes agree with `needle`
  // for at least `min_length` bytes, longest agreement first; agreement is
  // counted up to `needle_size` bytes. Only positions below
  // `position_limit` are given; at most `max_probes` positions are looked at.
  void best_matches(const uint8_t* needle, size_t needle_size, uint32_t min_length, size_t limit,
                    uint32_t position_limit, size_t max_probes, std::vector<OldMatch>* out) const;

  uint32_t size() const { return old_size_; }  // all of OLD, indexed or not

  // The same in two steps, for lookups known ahead: the rank where each
  // needle stands, found for many needles at once (faster than one by one:
  // their reads of memory overlap), then the matches around a rank.
  void ranks_of(const uint8_t* const* needles, const size_t* needle_sizes, size_t count, size_t* ranks) const;
  size_t rank_of(const uint8_t* needle, size_t needle_size) const;
  void best_matches_at(size_t rank, const uint8_t* needle, size_t needle_size, uint32_t min_length, size_t limit,
                       uint32_t position_limit, size_t max_probes, std::vector<OldMatch>* out) const;
  static constexpr size_t kMaxSearches = 32;  // searches stepped together
  // Starts fetching the bytes that best_matches_at(rank, ...) compares
  // first, so that a caller can have them on the way while it works.
  void fetch_around(size_t rank) const;

 private:
  struct Search;
  void count_first_bytes();
  uint32_t pair_at(uint32_t position) const;  // its first two bytes, as the order has them
  void pair_range(uint32_t pair, size_t* low, size_t* high) const;
  void small_pair_range(uint32_t pair, size_t* low, size_t* high) const;
  size_t deep_table(uint32_t pair) const;
  void start_search(const uint8_t* needle, size_t needle_size, Search* search) const;
  bool step_search(Search* search) const;
  uint32_t agreement(uint32_t position, const uint8_t* needle, size_t needle_size, uint32_t skip) const;

  const uint8_t* old_;
  uint32_t old_size_;
  uint32_t indexed_size_;
  LargeArray<uint32_t> sorted_;
  // first_rank_[k]: the rank of the first suffix whose first two bytes are
  // k or more (for a small OLD, whose first byte is k or more). A lookup
  // starts in that pair's range instead of the whole array: each step of a
  // binary search waits for memory.
  std::vector<uint32_t> first_rank_;
  // The same by the third byte, for pairs with many suffixes: in the
  // range of pair deep_pairs_[d], deep_[d * 257 + t] is the rank of the
  // first suffix whose third byte is t or more (t = 256: the range's end).
  // Suffixes that end after two bytes stand before them all.
  std::vector<uint32_t> deep_pairs_;
  std::vector<uint32_t> deep_;
};

}  // namespace deltabuild
