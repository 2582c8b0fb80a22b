#include "deltabuild/match_finder.h"

#include <algorithm>
#include <array>
#include <mutex>
#include <optional>
#include <utility>

#include "deltabuild/byte_agreement.h"
#include "deltabuild/insertion_sort.h"
#include "deltabuild/parallel.h"

#include "zop/archive_format.h"

namespace deltabuild {

namespace {

// Where lookups are made and what they offer: every number of the search
// besides the caller's MatchFinderLimits, each named once. Every patch byte
// depends on them.
struct SearchTuning {
  // Following the diagonal: a diagonal that resumes shortly after a changed
  // byte is the usual shape of a changed address or constant. The next
  // `resume_reach` positions are tried on it before a lookup is made, and
  // `resume_length` agreeing bytes there (or all up to a file's end) count
  // as resumed.
  uint32_t resume_reach = 32;
  uint32_t resume_length = 8;

  // Short stretches: where the best stretch is shorter than `short_stretch`,
  // OLD has no place that NEW follows: the plan stitches short stretches
  // from anywhere, and a block can only use one that starts at or before
  // it. The next lookup is then `short_stretch_step` on instead of behind
  // the stretch, so most blocks find their own (every 3 bytes costs about
  // 1.5% of the payload on such files, every 2 about 0.6%).
  uint32_t short_stretch = 32;
  uint32_t short_stretch_step = 1;

  // Backing off: in text with nothing in OLD, every `misses_per_skip`
  // lookups in a row that find nothing put one more byte between lookups,
  // up to `most_skipped` bytes.
  uint32_t misses_per_skip = 16;
  uint32_t most_skipped = 7;

  // Sparse ranges: inside a range left out, lookups are this far apart. The
  // stretches they find are stretched back by up to a block, and forward as
  // far as they agree.
  uint32_t sparse_step = 1024;

  // Bytes behind a stretch compared position by position when the places a
  // lookup found are ranked. A place whose diagonal keeps mostly agreeing
  // lets the plan follow it with masked blocks instead of jumping again:
  // keeping 4 of 16 places ranked so saves about 1% of the payload on
  // executables (windows of 12 to 24 bytes did best; 64 and more rank worse).
  uint32_t onward_window = 12;

  // Stretches of recent lookups kept, so that a later lookup's stretch that
  // lies on the same diagonal inside one of them is not offered again.
  uint32_t recent_stretches = 16;

  // NEW is searched in chunks of this size, each on its own and as if NEW
  // started there, so that any number of threads finds the same.
  uint32_t chunk_bytes = 1u << 20;
};
// Constants, not settings: the search's inner loops are faster with them
// known to the compiler.
constexpr SearchTuning kTuning;

// The stretch's length plus the bytes that agree in the window behind it.
uint32_t onward_score(const uint8_t* old_bytes, uint32_t old_size, const uint8_t* new_bytes, uint32_t new_size,
                      uint32_t x, const OldMatch& m) {
  const uint64_t nx = uint64_t{x} + m.length, ox = uint64_t{m.position} + m.length;
  uint32_t score = m.length;
  for (uint32_t k = 0; k < kTuning.onward_window && nx + k < new_size && ox + k < old_size; ++k)
    score += new_bytes[nx + k] == old_bytes[ox + k];
  return score;
}

// Keeps the `keep` places of best onward score, in that order; equal scores
// keep the index's order (longest first), so the choice is deterministic.
void keep_best_onward(const uint8_t* old_bytes, uint32_t old_size, const uint8_t* new_bytes, uint32_t new_size,
                      uint32_t x, size_t keep, std::vector<OldMatch>* matches,
                      std::vector<std::pair<uint32_t, OldMatch>>* scratch) {
  if (matches->size() <= keep) return;
  scratch->clear();
  for (const OldMatch& m : *matches)
    scratch->push_back({onward_score(old_bytes, old_size, new_bytes, new_size, x, m), m});
  insertion_sort(scratch, [](const auto& a, const auto& b) { return a.first > b.first; });
  matches->clear();
  for (size_t i = 0; i < keep; ++i) matches->push_back((*scratch)[i].second);
}

// The stretches offered last, to drop a later lookup's stretch that lies on
// the same diagonal inside one of them.
class RecentStretches {
 public:
  bool hold(uint32_t x, const OldMatch& m) const {
    for (const MatchSegment& r : stretches_)
      if (r.old_start - r.new_start == m.position - x && r.new_start <= x &&
          uint64_t{r.new_start} + r.length >= uint64_t{x} + m.length)
        return true;
    return false;
  }

  void remember(const MatchSegment& stretch) {
    stretches_[next_] = stretch;
    next_ = (next_ + 1) % stretches_.size();
  }

 private:
  std::array<MatchSegment, kTuning.recent_stretches> stretches_{};
  size_t next_ = 0;  // the oldest, replaced next
};

// Where NEW's ranges left out lie, asked at positions that only move forward.
class LeftOutRanges {
 public:
  LeftOutRanges(const std::vector<MatchSegment>& ranges, uint32_t from) : ranges_(ranges) {
    const auto ends_by = [](const MatchSegment& r, uint32_t at) { return uint64_t{r.new_start} + r.length <= at; };
    next_ = static_cast<size_t>(std::lower_bound(ranges.begin(), ranges.end(), from, ends_by) - ranges.begin());
  }

  // The end of the range that holds x, or 0 where no range does.
  uint32_t end_of_range_at(uint32_t x) {
    while (next_ < ranges_.size() && uint64_t{ranges_[next_].new_start} + ranges_[next_].length <= x) ++next_;
    if (next_ == ranges_.size() || ranges_[next_].new_start > x) return 0;
    return ranges_[next_].new_start + ranges_[next_].length;
  }

 private:
  const std::vector<MatchSegment>& ranges_;
  size_t next_ = 0;  // ranges before it end at or before the last position asked
};

// Stretches come nearly in order: none starts more than a block before the
// lookup that found it, and lookups only move forward. They wait here until
// no later one can start before them, and go to the store in the order a
// stable sort by new_start would give.
class NearlySorted {
 public:
  explicit NearlySorted(SegmentStore* out) : out_(out) {}

  void add(const MatchSegment& m) {
    const auto at = std::upper_bound(waiting_.begin() + static_cast<std::ptrdiff_t>(head_), waiting_.end(),
                                     m.new_start,
                                     [](uint32_t start, const MatchSegment& w) { return start < w.new_start; });
    waiting_.insert(at, m);
  }

  // No stretch added from now on starts before `floor`.
  void release_before(uint32_t floor) {
    while (head_ < waiting_.size() && waiting_[head_].new_start < floor) out_->push_back(waiting_[head_++]);
    if (head_ >= kCompactAfter && head_ * 2 >= waiting_.size()) {
      waiting_.erase(waiting_.begin(), waiting_.begin() + static_cast<std::ptrdiff_t>(head_));
      head_ = 0;
    }
  }

  void release_all() {
    while (head_ < waiting_.size()) out_->push_back(waiting_[head_++]);
    waiting_.clear();
    head_ = 0;
  }

 private:
  static constexpr size_t kCompactAfter = 1024;
  SegmentStore* out_;
  std::vector<MatchSegment> waiting_;
  size_t head_ = 0;  // waiting_[0, head_) have gone to the store
};

// The search of one chunk, [begin, end) of NEW, as if NEW started at
// `begin` (no diagonal followed yet). step() looks at NEW position x and
// says where the search goes on, through one of these:
//   follow_diagonal     the last long stretch's diagonal resumes past a
//                       changed byte: its stretch is taken without a lookup
//   look_up, offer      the OLD places that agree at x are offered; the
//                       longest leads behind_stretch or past_short_stretch
//   back_off            nothing found: the next lookup a little further on
//   cover_sparse        inside a range left out, lookups far apart
class ChunkSearch {
 public:
  ChunkSearch(const OldIndex& index, const uint8_t* old_bytes, const uint8_t* new_bytes, uint32_t new_size,
              const MatchFinderLimits& limits, const std::vector<MatchSegment>& left_out, uint32_t begin,
              uint32_t end, SegmentStore* found)
      : index_(index),
        old_bytes_(old_bytes),
        old_size_(index.size()),
        new_bytes_(new_bytes),
        new_size_(new_size),
        limits_(limits),
        begin_(begin),
        end_(end),
        stretches_(found),
        left_out_(left_out, begin) {}

  void run() {
    for (uint32_t x = begin_; x < end_;) {
      // No stretch found from here on starts more than a block before x.
      stretches_.release_before(x > zop::kMaxBlockSize ? x - zop::kMaxBlockSize : 0);
      x = step(x);
    }
    stretches_.release_all();
  }

 private:
  // Where the search goes on after NEW position x.
  uint32_t step(uint32_t x) {
    if (const std::optional<uint32_t> next = follow_diagonal(x)) return *next;
    const uint32_t sparse_end = left_out_.end_of_range_at(x);  // 0 outside the ranges left out
    const bool sparse = sparse_end != 0;
    if (!look_up(x, sparse)) return sparse ? cover_sparse(x, sparse_end) : back_off(x);
    misses_ = 0;
    // The longest stretch decides where the next lookup is made and which
    // diagonal is followed; the ranking only decides which places are offered.
    const OldMatch longest = places_[0];
    offer(x);
    if (longest.length >= kTuning.short_stretch) return behind_stretch(x, longest);
    return sparse ? cover_sparse(x, sparse_end) : past_short_stretch(x, longest);
  }

  // The stretch where the last stretch's diagonal resumes within reach of
  // x, taken without a lookup; the position behind it, or none (and the
  // diagonal is let go).
  std::optional<uint32_t> follow_diagonal(uint32_t x) {
    if (!diagonal_) return std::nullopt;
    for (uint32_t y = x; y < x + kTuning.resume_reach && y < new_size_; ++y) {
      const int64_t o = y + *diagonal_;
      if (o < 0 || o >= old_size_) break;
      const uint32_t room = std::min<uint32_t>(new_size_ - y, old_size_ - static_cast<uint32_t>(o));
      const uint32_t agree = static_cast<uint32_t>(agreeing_bytes(new_bytes_ + y, old_bytes_ + o, room));
      if (agree >= kTuning.resume_length || (agree == room && agree > 0)) {
        stretches_.add({y, static_cast<uint32_t>(o), agree});
        return y + agree + 1;  // the byte at y + agree differs (or ends a file)
      }
    }
    diagonal_.reset();
    return std::nullopt;
  }

  // Asks the index for the OLD places that agree with NEW at x, into
  // places_; false where there are none.
  bool look_up(uint32_t x, bool sparse) {
    const size_t needle = std::min<size_t>(new_size_ - x, limits_.query_cap);
    const uint32_t looked_at = std::max(limits_.alternatives, limits_.candidates);
    const size_t rank = rank_at(x, sparse);
    index_.best_matches_at(rank, new_bytes_ + x, needle, limits_.min_length, looked_at, limits_.position_limit,
                           looked_at, &places_);
    close_behind_ = false;
    return !places_.empty();
  }

  // Where x stands in the index. Where lookups come byte after byte (short
  // stretches, misses), the ranks of the next few are searched for at once.
  size_t rank_at(uint32_t x, bool sparse) {
    if (x < ranks_from_ || x >= ranks_from_ + ranks_count_) {
      const uint8_t* needles[OldIndex::kMaxSearches];
      size_t sizes[OldIndex::kMaxSearches];
      const uint32_t ahead = close_behind_ && !sparse ? static_cast<uint32_t>(OldIndex::kMaxSearches) : 1;
      ranks_from_ = x;
      ranks_count_ = std::min(ahead, end_ - x);
      for (uint32_t i = 0; i < ranks_count_; ++i) {
        needles[i] = new_bytes_ + x + i;
        sizes[i] = std::min<size_t>(new_size_ - x - i, limits_.query_cap);
      }
      index_.ranks_of(needles, sizes, ranks_count_, ranks_);
    }
    // The next lookup, most often at the next byte, has its places fetched
    // while this one's are compared.
    if (x + 1 < ranks_from_ + ranks_count_) index_.fetch_around(ranks_[x + 1 - ranks_from_]);
    return ranks_[x - ranks_from_];
  }

  // Offers the best places found at x, each stretched back by up to one
  // block so that blocks starting before x are covered; not before the
  // chunk, so that chunks' stretches follow one another in NEW.
  void offer(uint32_t x) {
    keep_best_onward(old_bytes_, old_size_, new_bytes_, new_size_, x, limits_.alternatives, &places_, &ranked_);
    for (const OldMatch& m : places_) {
      if (recent_.hold(x, m)) continue;
      uint32_t back = 0;
      while (back < zop::kMaxBlockSize && back < x - begin_ && back < m.position &&
             new_bytes_[x - back - 1] == old_bytes_[m.position - back - 1])
        ++back;
      const MatchSegment stretch{x - back, m.position - back, m.length + back};
      stretches_.add(stretch);
      recent_.remember(stretch);
    }
  }

  // NEW follows OLD at x: the next position is behind the stretch, and the
  // stretch's diagonal is tried there first.
  uint32_t behind_stretch(uint32_t x, const OldMatch& longest) {
    diagonal_ = static_cast<int64_t>(longest.position) - x;
    return x + longest.length;
  }

  // OLD has no place that NEW follows at x: the next lookup is close behind.
  uint32_t past_short_stretch(uint32_t x, const OldMatch& longest) {
    close_behind_ = true;
    return x + std::min(kTuning.short_stretch_step, longest.length);
  }

  // Text with nothing in OLD: look less often the longer it lasts.
  uint32_t back_off(uint32_t x) {
    ++misses_;
    close_behind_ = true;
    return x + 1 + std::min(misses_ / kTuning.misses_per_skip, kTuning.most_skipped);
  }

  // Inside a range left out, a lookup now and then still finds what a jump
  // can reach there (content that the first part of OLD holds too).
  uint32_t cover_sparse(uint32_t x, uint32_t range_end) const {
    return std::min(x + kTuning.sparse_step, range_end);
  }

  const OldIndex& index_;
  const uint8_t* old_bytes_;
  uint32_t old_size_;
  const uint8_t* new_bytes_;
  uint32_t new_size_;
  const MatchFinderLimits limits_;
  uint32_t begin_, end_;

  NearlySorted stretches_;
  RecentStretches recent_;
  LeftOutRanges left_out_;
  std::optional<int64_t> diagonal_;  // OLD minus NEW position of the last long stretch
  uint32_t misses_ = 0;              // lookups outside ranges left out that found nothing, since one did
  bool close_behind_ = false;        // the next lookup follows the last one within a few bytes
  std::vector<OldMatch> places_;     // found by the last lookup, longest first until offered
  std::vector<std::pair<uint32_t, OldMatch>> ranked_;
  size_t ranks_[OldIndex::kMaxSearches];
  uint32_t ranks_from_ = 0, ranks_count_ = 0;  // ranks_ are of NEW positions [from, from + count)
};

}  // namespace

SegmentStore find_match_segments(const OldIndex& index, const uint8_t* old_bytes, const uint8_t* new_bytes,
                                 uint32_t new_size, const MatchFinderLimits& limits,
                                 const std::vector<MatchSegment>& left_out,
                                 const std::function<void(uint64_t end)>& passed) {
  SegmentStore segments;
  if (index.size() == 0 || new_size == 0) return segments;
  // NEW is searched in chunks of a fixed size, on as many threads as are
  // allowed; the chunks' stretches are put together in their order, so
  // that any number of threads finds the same.
  const uint32_t chunks = static_cast<uint32_t>((uint64_t{new_size} + kTuning.chunk_bytes - 1) / kTuning.chunk_bytes);
  std::vector<SegmentStore> found(chunks);
  std::vector<bool> done(chunks, false);
  uint32_t all_done = 0;  // chunks before this one are done
  std::mutex done_lock;
  parallel_for(chunks, [&](size_t i) {
    const uint32_t begin = static_cast<uint32_t>(i * kTuning.chunk_bytes);
    const uint32_t end = static_cast<uint32_t>(std::min<uint64_t>(new_size, uint64_t{begin} + kTuning.chunk_bytes));
    ChunkSearch(index, old_bytes, new_bytes, new_size, limits, left_out, begin, end, &found[i]).run();
    if (!passed) return;
    std::lock_guard<std::mutex> hold(done_lock);
    done[i] = true;
    const uint32_t before = all_done;
    while (all_done < chunks && done[all_done]) ++all_done;
    // A stretch reaches back at most a block from where it was found.
    const uint64_t behind = uint64_t{all_done} * kTuning.chunk_bytes;
    if (all_done > before && behind >= zop::kMaxBlockSize && behind < new_size) passed(behind - zop::kMaxBlockSize);
  });
  // Each chunk's stretches start inside it: in the chunks' order they are
  // sorted, and their pages are taken over, not copied.
  for (auto& chunk : found) segments.append(std::move(chunk));
  return segments;
}

}  // namespace deltabuild
