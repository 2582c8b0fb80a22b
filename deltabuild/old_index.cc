#include "deltabuild/old_index.h"

#include <algorithm>

#include "deltabuild/byte_agreement.h"
#include "deltabuild/parallel.h"
#include "deltabuild/suffix_array.h"

namespace deltabuild {

namespace {
// Ranks on each side of where a needle stands whose bytes are fetched early.
constexpr size_t kFetchAround = 8;
// Pairs with more suffixes than this have a table by the third byte: at
// most one rank in this many has one, so it costs at most a quarter byte
// per byte of OLD.
constexpr uint32_t kDeepPair = 4096;
constexpr size_t kThirds = 257;
constexpr size_t kBytes = 256;
constexpr size_t kPairs = size_t{1} << 16;
// An OLD this small is indexed by its first byte only: a table of every
// pair would cost more than the searches it saves, for each of the
// thousands of small files of a tree.
constexpr uint32_t kSmallOld = 4096;
}  // namespace

OldIndex::OldIndex(const uint8_t* old_bytes, uint32_t old_size, uint32_t indexed_size)
    : old_(old_bytes),
      old_size_(old_size),
      indexed_size_(std::min(indexed_size, old_size)) {
  // The tables by first bytes are counted from the text alone, beside the
  // sort, much of which keeps one thread busy.
  run_beside([&] { count_first_bytes(); }, [&] { sorted_ = build_suffix_array(old_bytes, indexed_size_); });
}

void OldIndex::count_first_bytes() {
  // A suffix of one byte (the last indexed) stands first among those that
  // begin with its byte, as if a zero followed it.
  if (indexed_size_ <= kSmallOld) {
    first_rank_.assign(kBytes + 1, 0);
    for (uint32_t position = 0; position < indexed_size_; ++position) ++first_rank_[old_[position] + 1u];
    for (size_t k = 1; k <= kBytes; ++k) first_rank_[k] += first_rank_[k - 1];
    return;
  }
  first_rank_.assign(kPairs + 1, 0);
  for (uint32_t position = 0; position < indexed_size_; ++position)
    ++first_rank_[pair_at(position) + 1];
  for (size_t k = 1; k <= kPairs; ++k) first_rank_[k] += first_rank_[k - 1];

  std::vector<uint32_t> deep_of(kPairs, 0);  // d + 1 for deep_pairs_[d]
  for (uint32_t k = 0; k < kPairs; ++k)
    if (first_rank_[k + 1] - first_rank_[k] > kDeepPair) {
      deep_pairs_.push_back(k);
      deep_of[k] = static_cast<uint32_t>(deep_pairs_.size());
    }
  if (deep_pairs_.empty()) return;
  // Counted by third byte, slot 0 for suffixes that end first, then summed
  // from the pair's first rank.
  deep_.assign(deep_pairs_.size() * kThirds, 0);
  for (uint32_t position = 0; position < indexed_size_; ++position) {
    const uint32_t d = deep_of[pair_at(position)];
    if (d == 0) continue;
    const uint32_t slot = position + 2 < indexed_size_ ? old_[position + 2] + 1u : 0;
    ++deep_[size_t{d - 1} * kThirds + slot];
  }
  for (size_t d = 0; d < deep_pairs_.size(); ++d) {
    uint32_t* table = &deep_[d * kThirds];
    uint32_t rank = first_rank_[deep_pairs_[d]];
    for (size_t t = 0; t < kThirds; ++t) table[t] = rank += table[t];
  }
}

uint32_t OldIndex::pair_at(uint32_t position) const {
  const uint32_t second = position + 1 < indexed_size_ ? old_[position + 1] : 0;
  return (uint32_t{old_[position]} << 8) | second;
}

size_t OldIndex::deep_table(uint32_t pair) const {
  return static_cast<size_t>(std::lower_bound(deep_pairs_.begin(), deep_pairs_.end(), pair) - deep_pairs_.begin()) *
         kThirds;
}

inline void OldIndex::pair_range(uint32_t pair, size_t* low, size_t* high) const {
  if (first_rank_.size() == kPairs + 1) {
    *low = first_rank_[pair];
    *high = first_rank_[pair + 1];
    return;
  }
  small_pair_range(pair, low, high);
}

void OldIndex::small_pair_range(uint32_t pair, size_t* low, size_t* high) const {
  // Within the first byte's range the suffixes stand in the order of their
  // second byte.
  const auto first = sorted_.begin() + first_rank_[pair >> 8], last = sorted_.begin() + first_rank_[(pair >> 8) + 1];
  const auto second_before = [&](uint32_t position, uint32_t second) { return (pair_at(position) & 0xff) < second; };
  const auto from = std::lower_bound(first, last, pair & 0xff, second_before);
  const auto to = std::lower_bound(from, last, (pair & 0xff) + 1, second_before);
  *low = static_cast<size_t>(from - sorted_.begin());
  *high = static_cast<size_t>(to - sorted_.begin());
}

uint32_t OldIndex::agreement(uint32_t position, const uint8_t* needle, size_t needle_size, uint32_t skip) const {
  const size_t limit = std::min<size_t>(needle_size, indexed_size_ - position);
  return static_cast<uint32_t>(agreeing_bytes(old_ + position, needle, limit, skip));
}

// One binary search for the rank where a needle would stand. The agreement
// of both ends of the range is known, and every suffix between them shares
// the smaller of the two with the needle, so those bytes are not compared
// again. Searches are stepped together, a level of each in turn, so that
// the reads of one wait for memory while the others are compared.
struct OldIndex::Search {
  const uint8_t* needle;
  size_t needle_size;
  size_t low, high;  // needle sorts after rank low-1, before rank high
  uint32_t low_agree = 0, high_agree = 0;
  size_t mid = 0;
};

void OldIndex::start_search(const uint8_t* needle, size_t needle_size, Search* search) const {
  search->needle = needle;
  search->needle_size = needle_size;
  search->low = 0;
  search->high = indexed_size_;
  search->low_agree = search->high_agree = 0;
  if (needle_size >= 2) {
    const uint32_t pair = (uint32_t{needle[0]} << 8) | needle[1];
    pair_range(pair, &search->low, &search->high);
    if (needle_size >= 3 && search->high - search->low > kDeepPair) {
      // Every level of the search that lands outside the needle's third-byte
      // range would find two bytes of agreement and go one known way: those
      // levels are taken without reading, the rest as before, so the rank
      // found is the same.
      const uint32_t* table = &deep_[deep_table(pair)];
      const size_t from = table[needle[2]], to = table[needle[2] + 1];
      while (search->low < search->high) {
        const size_t mid = search->low + (search->high - search->low) / 2;
        if (mid < from) {
          search->low = mid + 1;
          search->low_agree = 2;
        } else if (mid >= to) {
          search->high = mid;
          search->high_agree = 2;
        } else {
          break;
        }
      }
    }
  }
}

// One level: false when the search has ended (its rank is `low`).
bool OldIndex::step_search(Search* s) const {
  if (s->low >= s->high) return false;
  const uint32_t position = sorted_[s->mid];
  const uint32_t agree = agreement(position, s->needle, s->needle_size, std::min(s->low_agree, s->high_agree));
  const bool old_ended = agree == indexed_size_ - position && agree < s->needle_size;
  if (agree == s->needle_size) {
    s->low = s->high = s->mid;  // the needle itself: its neighbours are the best
    return false;
  }
  if (old_ended || old_[position + agree] < s->needle[agree]) {
    s->low = s->mid + 1;
    s->low_agree = agree;
  } else {
    s->high = s->mid;
    s->high_agree = agree;
  }
  return s->low < s->high;
}

void OldIndex::ranks_of(const uint8_t* const* needles, const size_t* needle_sizes, size_t count,
                        size_t* ranks) const {
  Search searches[kMaxSearches];
  size_t active[kMaxSearches];
  for (size_t done = 0; done < count; done += kMaxSearches) {
    const size_t n = std::min(kMaxSearches, count - done);
    size_t live = 0;
    for (size_t i = 0; i < n; ++i) {
      start_search(needles[done + i], needle_sizes[done + i], &searches[i]);
      if (searches[i].low < searches[i].high) active[live++] = i;
    }
    while (live > 0) {
      for (size_t k = 0; k < live; ++k) {
        Search& s = searches[active[k]];
        s.mid = s.low + (s.high - s.low) / 2;
        __builtin_prefetch(&sorted_[s.mid]);
        // The next level's middle is one of two: both are fetched now, so
        // that level waits only for the text.
        __builtin_prefetch(&sorted_[s.low + (s.mid - s.low) / 2]);
        if (s.mid + 1 < s.high) __builtin_prefetch(&sorted_[s.mid + 1 + (s.high - s.mid - 1) / 2]);
      }
      for (size_t k = 0; k < live; ++k) {
        const Search& s = searches[active[k]];
        __builtin_prefetch(old_ + sorted_[s.mid] + std::min(s.low_agree, s.high_agree));
      }
      size_t still = 0;
      for (size_t k = 0; k < live; ++k)
        if (step_search(&searches[active[k]])) active[still++] = active[k];
      live = still;
    }
    for (size_t i = 0; i < n; ++i) ranks[done + i] = searches[i].low;
  }
}

size_t OldIndex::rank_of(const uint8_t* needle, size_t needle_size) const {
  size_t rank = 0;
  ranks_of(&needle, &needle_size, 1, &rank);
  return rank;
}

void OldIndex::best_matches(const uint8_t* needle, size_t needle_size, uint32_t min_length, size_t limit,
                            uint32_t position_limit, size_t max_probes, std::vector<OldMatch>* out) const {
  out->clear();
  if (indexed_size_ == 0 || needle_size == 0 || limit == 0) return;
  best_matches_at(rank_of(needle, needle_size), needle, needle_size, min_length, limit, position_limit, max_probes,
                  out);
}

void OldIndex::fetch_around(size_t rank) const {
  const size_t last = std::min<size_t>(indexed_size_, rank + kFetchAround);
  for (size_t r = rank > kFetchAround ? rank - kFetchAround : 0; r < last; ++r) __builtin_prefetch(old_ + sorted_[r]);
}

void OldIndex::best_matches_at(size_t low, const uint8_t* needle, size_t needle_size, uint32_t min_length,
                               size_t limit, uint32_t position_limit, size_t max_probes,
                               std::vector<OldMatch>* out) const {
  out->clear();
  if (indexed_size_ == 0 || needle_size == 0 || limit == 0) return;

  fetch_around(low);

  // Agreement falls off monotonically on both sides of that rank: take the
  // better side each time.
  size_t left = low, right = low;  // next candidates: rank left-1 and rank right
  uint32_t left_agree = 0, right_agree = 0;
  bool left_known = false, right_known = false;
  for (size_t probes = 0; probes < max_probes && out->size() < limit; ++probes) {
    if (!left_known && left > 0) {
      left_agree = agreement(sorted_[left - 1], needle, needle_size, 0);
      left_known = true;
    }
    if (!right_known && right < indexed_size_) {
      right_agree = agreement(sorted_[right], needle, needle_size, 0);
      right_known = true;
    }
    const bool left_ok = left_known && left_agree >= min_length;
    const bool right_ok = right_known && right_agree >= min_length;
    if (!left_ok && !right_ok) break;
    OldMatch match;
    if (left_ok && (!right_ok || left_agree >= right_agree)) {
      match = {sorted_[--left], left_agree};
      left_known = false;
    } else {
      match = {sorted_[right++], right_agree};
      right_known = false;
    }
    if (match.position < position_limit) out->push_back(match);
  }
}

}  // namespace deltabuild
