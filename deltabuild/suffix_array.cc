#include "deltabuild/suffix_array.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "deltabuild/parallel.h"

namespace deltabuild {

namespace {

// Induced sorting over an alphabet of `alphabet` symbols. The string ends in
// a virtual sentinel smaller than every symbol, which is never stored.
constexpr uint32_t kEmpty = UINT32_MAX;

template <class Symbol>
class InducedSorter {
 public:
  InducedSorter(const Symbol* s, uint32_t* sa, uint32_t n, uint32_t alphabet)
      : s_(s), sa_(sa), n_(n), bucket_(alphabet), type_bits_((uint64_t{n} + 63) / 64) {}

  void sort() {
    if (n_ == 0) return;
    if (n_ == 1) {
      sa_[0] = 0;
      return;
    }
    // S-type: the suffix is smaller than the one behind it. Each half finds
    // the type where it ends from the bytes behind it.
    in_halves(n_, [&](int, uint32_t from, uint32_t to) { classify(from, to); });

    // Sort the LMS substrings by one induced pass from their unsorted starts.
    std::fill(sa_, sa_ + n_, kEmpty);
    bucket_bounds(true);
    for_each_lms([&](uint32_t i) { sa_[--bucket_[s_[i]]] = i; });
    induce();

    // The sorted LMS substrings gathered at the front: each half in place,
    // then the second half's moved up behind the first's.
    uint32_t kept[2] = {0, 0}, second_from = 0;
    in_halves(n_, [&](int half, uint32_t from, uint32_t to) {
      uint32_t at = from;
      for (uint32_t i = from; i < to; ++i) {
        if (i + kAhead < to && sa_[i + kAhead] != kEmpty) __builtin_prefetch(&type_bits_[sa_[i + kAhead] >> 6]);
        if (is_lms(sa_[i])) sa_[at++] = sa_[i];
      }
      kept[half] = at - from;
      if (half == 1) second_from = from;
    });
    std::memmove(sa_ + kept[0], sa_ + second_from, size_t{kept[1]} * sizeof *sa_);
    const uint32_t m = kept[0] + kept[1];

    // Name each LMS substring by its rank; equal substrings share a name.
    // Names go to sa_[m + position / 2]: LMS positions are at least two apart.
    // The comparisons with the one before come first, for each half on its
    // own; then the names, each half starting from the count before it.
    std::fill(sa_ + m, sa_ + n_, kEmpty);
    std::vector<uint64_t> starts_name((uint64_t{m} + 63) / 64);
    uint32_t names_in[2] = {0, 0};
    in_halves(m, [&](int half, uint32_t from, uint32_t to) {
      uint32_t count = 0;
      for (uint32_t i = from; i < to; ++i) {
        if (i + kAhead < to) __builtin_prefetch(s_ + sa_[i + kAhead]);
        if (i == 0 || !equal_lms_substrings(sa_[i - 1], sa_[i])) {
          starts_name[i >> 6] |= uint64_t{1} << (i & 63);
          ++count;
        }
      }
      names_in[half] = count;
    });
    const uint32_t names = names_in[0] + names_in[1];
    in_halves(m, [&](int half, uint32_t from, uint32_t to) {
      uint32_t name = half == 0 ? 0 : names_in[0];
      for (uint32_t i = from; i < to; ++i) {
        name += (starts_name[i >> 6] >> (i & 63)) & 1;
        sa_[m + sa_[i] / 2] = name - 1;
      }
    });
    // The names gathered at the end in the order of their positions: each
    // half of the area to its own top, then the lower half's moved up under
    // the upper's.
    uint32_t named[2] = {0, 0}, lower_top = n_;
    in_halves(n_ - m, [&](int half, uint32_t from, uint32_t to) {
      uint32_t at = m + to;
      for (uint32_t i = m + to; i-- > m + from;)
        if (sa_[i] != kEmpty) sa_[--at] = sa_[i];
      named[half] = m + to - at;
      if (half == 0) lower_top = m + to;
    });
    std::memmove(sa_ + n_ - named[1] - named[0], sa_ + lower_top - named[0], size_t{named[0]} * sizeof *sa_);
    uint32_t* reduced = sa_ + n_ - m;

    // Order of the LMS suffixes: recursively when names repeat.
    uint32_t* reduced_sa = sa_;
    if (names < m) {
      InducedSorter<uint32_t>(reduced, reduced_sa, m, names).sort();
    } else {
      for (uint32_t i = 0; i < m; ++i) reduced_sa[reduced[i]] = i;
    }
    uint32_t next = 0;
    for_each_lms([&](uint32_t i) { reduced[next++] = i; });
    in_halves(m, [&](int, uint32_t from, uint32_t to) {
      for (uint32_t i = from; i < to; ++i) {
        if (i + kAhead < to) __builtin_prefetch(reduced + reduced_sa[i + kAhead]);
        reduced_sa[i] = reduced[reduced_sa[i]];
      }
    });

    // Sorted LMS suffixes at their bucket ends, then the final induced pass.
    std::fill(sa_ + m, sa_ + n_, kEmpty);
    bucket_bounds(true);
    for (uint32_t i = m; i-- > 0;) {
      if (i >= kAhead) __builtin_prefetch(s_ + sa_[i - kAhead]);
      const uint32_t position = sa_[i];
      sa_[i] = kEmpty;
      sa_[--bucket_[s_[position]]] = position;
    }
    induce();
  }

 private:
  // work(half, from, to) over [0, n): halves 0 and 1 on two threads, split
  // where they share no word of a bit array, where n is large and threads
  // are allowed; else half 0 is all of it.
  template <class Work>
  static void in_halves(uint32_t n, const Work& work) {
    if (n < kHalvesFrom || thread_count() < 2) return work(0, 0, n);
    const uint32_t middle = n / 2 / 64 * 64;
    parallel_for(2, [&](size_t piece) { piece == 0 ? work(0, 0, middle) : work(1, middle, n); });
  }
  static constexpr uint32_t kHalvesFrom = 1u << 20;

  // Types of the suffixes in [from, to): the one at `to` is found first, by
  // looking on to where the run of equal symbols there ends.
  void classify(uint32_t from, uint32_t to) {
    bool next_smaller = false;  // the last suffix is L-type: the sentinel follows it
    if (to < n_) {
      uint32_t j = to;
      while (j + 1 < n_ && s_[j] == s_[j + 1]) ++j;
      next_smaller = j + 1 < n_ && s_[j] < s_[j + 1];
    }
    for (uint32_t i = std::min(to, n_ - 1); i-- > from;) {
      next_smaller = s_[i] < s_[i + 1] || (s_[i] == s_[i + 1] && next_smaller);
      if (next_smaller) type_bits_[i >> 6] |= uint64_t{1} << (i & 63);
    }
  }

  // f(i) for each LMS position i in increasing order, found a word of
  // types at a time: S-type with an L-type before it.
  template <class F>
  void for_each_lms(const F& f) const {
    uint64_t before = 1;  // position 0 is never LMS: as if an S-type stood before it
    for (size_t word = 0; word < type_bits_.size(); ++word) {
      const uint64_t types = type_bits_[word];
      for (uint64_t lms = types & ~((types << 1) | before); lms; lms &= lms - 1)
        f(static_cast<uint32_t>(word * 64 + static_cast<unsigned>(__builtin_ctzll(lms))));
      before = types >> 63;
    }
  }

  bool smaller_type(uint32_t i) const { return (type_bits_[i >> 6] >> (i & 63)) & 1; }

  bool is_lms(uint32_t i) const {
    return i != kEmpty && i > 0 && i < n_ && smaller_type(i) && !smaller_type(i - 1);
  }

  // Each symbol's bucket: where it starts, or where it ends. The counts of a
  // small alphabet (the bytes) are kept; a large one (the names of a
  // reduced string) is counted again each time rather than held twice.
  void bucket_bounds(bool ends) {
    const bool keep = bucket_.size() <= kKeptCounts;
    if (!keep || counts_.empty()) {
      std::vector<uint32_t>& count = keep ? counts_ : bucket_;
      count.assign(bucket_.size(), 0);
      for (uint32_t i = 0; i < n_; ++i) ++count[s_[i]];
    }
    const std::vector<uint32_t>& count = keep ? counts_ : bucket_;
    uint32_t sum = 0;
    for (size_t c = 0; c < bucket_.size(); ++c) {
      const uint32_t here = count[c];
      sum += here;
      bucket_[c] = ends ? sum : sum - here;
    }
  }
  static constexpr size_t kKeptCounts = 1u << 16;

  void induce() {
    // L-type suffixes from left to right; the suffix before the sentinel first.
    // The symbol and type before a suffix a few places ahead are fetched
    // early: these reads land anywhere in the text, and waiting for each in
    // turn is most of the sort's time.
    bucket_bounds(false);
    sa_[bucket_[s_[n_ - 1]]++] = n_ - 1;
    for (uint32_t i = 0; i < n_; ++i) {
      if (i + kAhead < n_) fetch_before(sa_[i + kAhead]);
      const uint32_t p = sa_[i];
      if (p != kEmpty && p > 0 && !smaller_type(p - 1)) sa_[bucket_[s_[p - 1]]++] = p - 1;
    }
    // S-type suffixes from right to left.
    bucket_bounds(true);
    for (uint32_t i = n_; i-- > 0;) {
      if (i >= kAhead) fetch_before(sa_[i - kAhead]);
      const uint32_t p = sa_[i];
      if (p != kEmpty && p > 0 && smaller_type(p - 1)) sa_[--bucket_[s_[p - 1]]] = p - 1;
    }
  }

  static constexpr uint32_t kAhead = 24;
  void fetch_before(uint32_t p) const {
    if (p == kEmpty || p == 0) return;
    __builtin_prefetch(s_ + p - 1);
    __builtin_prefetch(&type_bits_[(p - 1) >> 6]);
  }

  bool equal_lms_substrings(uint32_t a, uint32_t b) const {
    for (uint32_t d = 0;; ++d) {
      if (a + d == n_ || b + d == n_) return false;  // the sentinel is unique
      if (s_[a + d] != s_[b + d] || smaller_type(a + d) != smaller_type(b + d)) return false;
      if (d > 0 && (is_lms(a + d) || is_lms(b + d))) return is_lms(a + d) && is_lms(b + d);
    }
  }

  const Symbol* s_;
  uint32_t* sa_;
  uint32_t n_;
  std::vector<uint32_t> bucket_;
  std::vector<uint32_t> counts_;  // occurrences of each symbol, counted once
  // S-type (smaller than the suffix behind) as one bit per position: the
  // induced passes look it up at random places, and a bit array an eighth
  // the size stays in the processor's caches far more often.
  std::vector<uint64_t> type_bits_;
};

}  // namespace

LargeArray<uint32_t> build_suffix_array(const uint8_t* text, uint32_t size) {
  LargeArray<uint32_t> sa(size);
  InducedSorter<uint8_t>(text, sa.data(), size, 256).sort();
  return sa;
}

}  // namespace deltabuild
