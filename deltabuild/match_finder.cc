#include "deltabuild/match_finder.h"

#include <algorithm>
#include <mutex>
#include <utility>

#include "deltabuild/byte_agreement.h"
#include "deltabuild/insertion_sort.h"
#include "deltabuild/parallel.h"

#include "zop/archive_format.h"

namespace deltabuild {

namespace {

// How far a diagonal is searched for its resumption after a mismatch, and how
// many agreeing bytes count as resumed.
constexpr uint32_t kResumeWindow = 32;
constexpr uint32_t kResumeLength = 8;

// Where the best stretch is shorter than this, OLD has no place that NEW
// follows: the plan stitches short stretches from anywhere, and a block can
// only use one that starts at or before it. Lookups are then made at every
// byte instead of behind the stretch, so most blocks find their own (every
// 3 bytes costs about 1.5% of the payload on such files, every 2 about 0.6%).
constexpr uint32_t kShortStretch = 32;
constexpr uint32_t kShortStretchStep = 1;

// NEW is searched in pieces of this size, each on its own.
constexpr uint32_t kChunkBytes = 1u << 20;

// Lookups in a range left out are this far apart: the stretches they find
// are stretched back by up to a block, and forward as far as they agree.
constexpr uint32_t kSparseStep = 1024;

// Stretches of recent lookups, to drop a later lookup's stretch that lies on
// the same diagonal inside one of them.
constexpr size_t kRecentStretches = 16;

// Bytes behind a stretch compared position by position when the places a
// lookup found are ranked. A place whose diagonal keeps mostly agreeing lets
// the plan follow it with masked blocks instead of jumping again: keeping 4
// of 16 places ranked so saves about 1% of the payload on executables
// (windows of 12 to 24 bytes did best; 64 and more rank worse).
constexpr uint32_t kOnwardWindow = 12;

// The stretch's length plus the bytes that agree in the window behind it.
uint32_t onward_score(const uint8_t* old_bytes, uint32_t old_size, const uint8_t* new_bytes, uint32_t new_size,
                      uint32_t x, const OldMatch& m) {
  const uint64_t nx = uint64_t{x} + m.length, ox = uint64_t{m.position} + m.length;
  uint32_t score = m.length;
  for (uint32_t k = 0; k < kOnwardWindow && nx + k < new_size && ox + k < old_size; ++k)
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

bool inside_recent(const std::vector<MatchSegment>& recent, uint32_t x, const OldMatch& m) {
  for (const MatchSegment& r : recent)
    if (r.old_start - r.new_start == m.position - x && r.new_start <= x &&
        uint64_t{r.new_start} + r.length >= uint64_t{x} + m.length)
      return true;
  return false;
}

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

// The stretches found by lookups at NEW positions in [begin, end), as if
// NEW started at `begin` (no diagonal followed yet), sorted by new_start.
SegmentStore find_in_chunk(const OldIndex& index, const uint8_t* old_bytes, const uint8_t* new_bytes,
                                        uint32_t new_size, const MatchFinderLimits& limits,
                                        const std::vector<MatchSegment>& left_out, uint32_t begin, uint32_t end) {
  SegmentStore found;
  NearlySorted segments(&found);
  const uint32_t old_size = index.size();
  std::vector<OldMatch> matches;
  std::vector<std::pair<uint32_t, OldMatch>> ranked;
  uint32_t x = begin;
  uint32_t misses = 0;
  // Where lookups come byte after byte (short stretches, misses), the ranks
  // of the next few are searched for at once; `streak` says the last
  // lookup was followed by another close behind.
  size_t ranks[OldIndex::kMaxSearches];
  uint32_t ranks_from = 0, ranks_count = 0;
  bool streak = false;
  std::vector<MatchSegment> recent(kRecentStretches, MatchSegment{0, 0, 0});
  size_t recent_next = 0;
  bool have_diagonal = false;
  int64_t diagonal = 0;  // old position minus new position of the last stretch
  size_t next_left_out = static_cast<size_t>(
      std::lower_bound(left_out.begin(), left_out.end(), x,
                       [](const MatchSegment& r, uint32_t at) { return uint64_t{r.new_start} + r.length <= at; }) -
      left_out.begin());
  while (x < end) {
    segments.release_before(x > zop::kMaxBlockSize ? x - zop::kMaxBlockSize : 0);
    while (next_left_out < left_out.size() &&
           uint64_t{left_out[next_left_out].new_start} + left_out[next_left_out].length <= x)
      ++next_left_out;
    // Inside a range left out, a lookup now and then still finds what a
    // jump can reach there (content that the first part of OLD holds too).
    const bool sparse = next_left_out < left_out.size() && left_out[next_left_out].new_start <= x;
    const uint32_t sparse_end = sparse ? left_out[next_left_out].new_start + left_out[next_left_out].length : 0;
    // A diagonal that resumes shortly after a mismatch is the usual shape of
    // a changed address or constant: follow it without a lookup.
    if (have_diagonal) {
      bool resumed = false;
      for (uint32_t y = x; y < x + kResumeWindow && y < new_size; ++y) {
        const int64_t o = y + diagonal;
        if (o < 0 || o >= old_size) break;
        const uint32_t room = std::min<uint32_t>(new_size - y, old_size - static_cast<uint32_t>(o));
        const uint32_t agree = static_cast<uint32_t>(agreeing_bytes(new_bytes + y, old_bytes + o, room));
        if (agree >= kResumeLength || (agree == room && agree > 0)) {
          segments.add({y, static_cast<uint32_t>(o), agree});
          x = y + agree + 1;  // the byte at y + agree differs (or ends a file)
          resumed = true;
          break;
        }
      }
      if (resumed) continue;
      have_diagonal = false;
    }

    const size_t needle = std::min<size_t>(new_size - x, limits.query_cap);
    const uint32_t looked_at = std::max(limits.alternatives, limits.candidates);
    if (x < ranks_from || x >= ranks_from + ranks_count) {
      const uint8_t* needles[OldIndex::kMaxSearches];
      size_t sizes[OldIndex::kMaxSearches];
      const uint32_t ahead = streak && !sparse ? static_cast<uint32_t>(OldIndex::kMaxSearches) : 1;
      ranks_from = x;
      ranks_count = std::min(ahead, end - x);
      for (uint32_t i = 0; i < ranks_count; ++i) {
        needles[i] = new_bytes + x + i;
        sizes[i] = std::min<size_t>(new_size - x - i, limits.query_cap);
      }
      index.ranks_of(needles, sizes, ranks_count, ranks);
    }
    // The next lookup, most often at the next byte, has its places fetched
    // while this one's are compared.
    if (x + 1 < ranks_from + ranks_count) index.fetch_around(ranks[x + 1 - ranks_from]);
    index.best_matches_at(ranks[x - ranks_from], new_bytes + x, needle, limits.min_length, looked_at,
                          limits.position_limit, looked_at, &matches);
    streak = false;
    if (matches.empty() && sparse) {
      x = std::min(x + kSparseStep, sparse_end);
      continue;
    }
    if (matches.empty()) {
      // Text with nothing in OLD: look less often the longer it lasts.
      ++misses;
      x += 1 + std::min<uint32_t>(misses / 16, 7);
      streak = true;
      continue;
    }
    misses = 0;
    // The longest stretch decides where the next lookup is made and which
    // diagonal is followed; the ranking only decides which places are offered.
    const OldMatch longest = matches[0];
    keep_best_onward(old_bytes, old_size, new_bytes, new_size, x, limits.alternatives, &matches, &ranked);
    for (const OldMatch& m : matches) {
      if (inside_recent(recent, x, m)) continue;
      // Stretch back by up to one block so blocks starting before x are
      // covered; not before the chunk, so that chunks' stretches follow
      // one another in NEW.
      uint32_t back = 0;
      while (back < zop::kMaxBlockSize && back < x - begin && back < m.position &&
             new_bytes[x - back - 1] == old_bytes[m.position - back - 1])
        ++back;
      const MatchSegment stretch{x - back, m.position - back, m.length + back};
      segments.add(stretch);
      recent[recent_next] = stretch;
      recent_next = (recent_next + 1) % kRecentStretches;
    }
    if (longest.length < kShortStretch) {
      x = sparse ? std::min(x + kSparseStep, sparse_end) : x + std::min(kShortStretchStep, longest.length);
      streak = !sparse;
      continue;
    }
    diagonal = static_cast<int64_t>(longest.position) - x;
    have_diagonal = true;
    x += longest.length;
  }
  segments.release_all();
  return found;
}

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
  const uint32_t chunks = static_cast<uint32_t>((uint64_t{new_size} + kChunkBytes - 1) / kChunkBytes);
  std::vector<SegmentStore> found(chunks);
  std::vector<bool> done(chunks, false);
  uint32_t all_done = 0;  // chunks before this one are done
  std::mutex done_lock;
  parallel_for(chunks, [&](size_t i) {
    const uint32_t begin = static_cast<uint32_t>(i * kChunkBytes);
    const uint32_t end = static_cast<uint32_t>(std::min<uint64_t>(new_size, uint64_t{begin} + kChunkBytes));
    found[i] = find_in_chunk(index, old_bytes, new_bytes, new_size, limits, left_out, begin, end);
    if (!passed) return;
    std::lock_guard<std::mutex> hold(done_lock);
    done[i] = true;
    const uint32_t before = all_done;
    while (all_done < chunks && done[all_done]) ++all_done;
    // A stretch reaches back at most a block from where it was found.
    const uint64_t behind = uint64_t{all_done} * kChunkBytes;
    if (all_done > before && behind >= zop::kMaxBlockSize && behind < new_size) passed(behind - zop::kMaxBlockSize);
  });
  // Each chunk's stretches start inside it: in the chunks' order they are
  // sorted, and their pages are taken over, not copied.
  for (auto& chunk : found) segments.append(std::move(chunk));
  return segments;
}

}  // namespace deltabuild
