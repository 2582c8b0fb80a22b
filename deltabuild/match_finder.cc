#include "deltabuild/match_finder.h"

#include <algorithm>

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

// Stretches of recent lookups, to drop a later lookup's stretch that lies on
// the same diagonal inside one of them.
constexpr size_t kRecentStretches = 16;

bool inside_recent(const std::vector<MatchSegment>& recent, uint32_t x, const OldMatch& m) {
  for (const MatchSegment& r : recent)
    if (r.old_start - r.new_start == m.position - x && r.new_start <= x &&
        uint64_t{r.new_start} + r.length >= uint64_t{x} + m.length)
      return true;
  return false;
}

uint32_t forward_agreement(const uint8_t* a, const uint8_t* b, uint32_t limit) {
  uint32_t n = 0;
  while (n < limit && a[n] == b[n]) ++n;
  return n;
}

}  // namespace

std::vector<MatchSegment> find_match_segments(const OldIndex& index, const uint8_t* old_bytes,
                                              const uint8_t* new_bytes, uint32_t new_size,
                                              const MatchFinderLimits& limits) {
  std::vector<MatchSegment> segments;
  const uint32_t old_size = index.size();
  if (old_size == 0 || new_size == 0) return segments;
  std::vector<OldMatch> matches;
  uint32_t x = 0;
  uint32_t misses = 0;
  std::vector<MatchSegment> recent(kRecentStretches, MatchSegment{0, 0, 0});
  size_t recent_next = 0;
  bool have_diagonal = false;
  int64_t diagonal = 0;  // old position minus new position of the last stretch
  while (x < new_size) {
    // A diagonal that resumes shortly after a mismatch is the usual shape of
    // a changed address or constant: follow it without a lookup.
    if (have_diagonal) {
      bool resumed = false;
      for (uint32_t y = x; y < x + kResumeWindow && y < new_size; ++y) {
        const int64_t o = y + diagonal;
        if (o < 0 || o >= old_size) break;
        const uint32_t room = std::min<uint32_t>(new_size - y, old_size - static_cast<uint32_t>(o));
        const uint32_t agree = forward_agreement(new_bytes + y, old_bytes + o, room);
        if (agree >= kResumeLength || (agree == room && agree > 0)) {
          segments.push_back({y, static_cast<uint32_t>(o), agree});
          x = y + agree + 1;  // the byte at y + agree differs (or ends a file)
          resumed = true;
          break;
        }
      }
      if (resumed) continue;
      have_diagonal = false;
    }

    const size_t needle = std::min<size_t>(new_size - x, limits.query_cap);
    index.best_matches(new_bytes + x, needle, limits.min_length, limits.alternatives, limits.position_limit,
                       limits.alternatives * 4, &matches);
    if (matches.empty()) {
      // Text with nothing in OLD: look less often the longer it lasts.
      ++misses;
      x += 1 + std::min<uint32_t>(misses / 16, 7);
      continue;
    }
    misses = 0;
    for (const OldMatch& m : matches) {
      if (inside_recent(recent, x, m)) continue;
      // Stretch back by up to one block so blocks starting before x are covered.
      uint32_t back = 0;
      while (back < zop::kMaxBlockSize && back < x && back < m.position &&
             new_bytes[x - back - 1] == old_bytes[m.position - back - 1])
        ++back;
      segments.push_back({x - back, m.position - back, m.length + back});
      recent[recent_next] = segments.back();
      recent_next = (recent_next + 1) % kRecentStretches;
    }
    if (matches[0].length < kShortStretch) {
      x += std::min(kShortStretchStep, matches[0].length);
      continue;
    }
    diagonal = static_cast<int64_t>(matches[0].position) - x;
    have_diagonal = true;
    x += matches[0].length;
  }
  std::stable_sort(segments.begin(), segments.end(),
                   [](const MatchSegment& a, const MatchSegment& b) { return a.new_start < b.new_start; });
  return segments;
}

}  // namespace deltabuild
