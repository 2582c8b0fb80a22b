#include "deltabuild/long_runs.h"

#include <algorithm>
#include <cstring>

#include "deltabuild/byte_agreement.h"

namespace deltabuild {

namespace {

// A hash of kWindow bytes is taken at every kStep-th OLD position, so every
// exact stretch of kWindow + kStep - 1 bytes or more holds a sampled window.
// Only long stretches are wanted, so samples can be sparse: the table then
// stays small enough for the processor's caches, which a lookup at every
// byte of NEW needs.
constexpr uint32_t kWindow = 32;
constexpr uint32_t kStep = 512;
// Where a stretch ends at a changed byte, a whole window on its diagonal is
// tried at each of the next kRunResumeReach positions before the table is
// asked: the usual edit replaces a few bytes. This is not the match finder's
// resume_reach (8 agreeing bytes at up to 32 positions): a run let go is
// met again only at its next sampled window, up to kStep bytes on, and a
// window wants more agreeing bytes after the edit.
constexpr uint32_t kRunResumeReach = 64;
constexpr uint64_t kBase = 0x100000001b3ull;

class WindowHash {
 public:
  WindowHash() {
    out_factor_ = 1;
    for (uint32_t i = 0; i < kWindow; ++i) out_factor_ *= kBase;
  }
  uint64_t of(const uint8_t* bytes) const {
    uint64_t h = 0;
    for (uint32_t i = 0; i < kWindow; ++i) h = h * kBase + bytes[i] + 1;
    return h;
  }
  // The hash of the window one byte further on.
  uint64_t roll(uint64_t h, uint8_t out, uint8_t in) const { return h * kBase + in + 1 - out_factor_ * (out + 1); }

 private:
  uint64_t out_factor_;
};

// Sampled OLD positions by the hash of their window: open addressing,
// position + 1 stored (0 is empty), at most two thirds full.
class WindowTable {
 public:
  WindowTable(const uint8_t* old_bytes, uint32_t old_size, uint32_t from, const WindowHash& hash) : old_(old_bytes) {
    const uint64_t samples = old_size >= from + kWindow ? (old_size - from - kWindow) / kStep + 1 : 0;
    uint64_t capacity = 1024;
    while (2 * capacity < 3 * samples) capacity *= 2;
    slots_.assign(capacity, 0);
    shift_ = 64;
    for (uint64_t c = capacity; c > 1; c /= 2) --shift_;
    for (uint64_t i = 0; i < samples; ++i) {
      const uint32_t position = static_cast<uint32_t>(from + i * kStep);
      uint64_t slot = slot_of(hash.of(old_bytes + position));
      while (slots_[slot] != 0) slot = (slot + 1) & (slots_.size() - 1);
      slots_[slot] = position + 1;
    }
  }

  // A sampled OLD position whose window holds the same bytes, or -1. Of
  // several, the first placed, which is the lowest position.
  int64_t find(uint64_t h, const uint8_t* window) const {
    for (uint64_t slot = slot_of(h); slots_[slot] != 0; slot = (slot + 1) & (slots_.size() - 1)) {
      const uint32_t position = slots_[slot] - 1;
      if (std::memcmp(old_ + position, window, kWindow) == 0) return position;
    }
    return -1;
  }

 private:
  uint64_t slot_of(uint64_t h) const { return (h * 0x9E3779B97F4A7C15ull) >> shift_; }

  const uint8_t* old_;
  std::vector<uint32_t> slots_;
  unsigned shift_;
};

}  // namespace

std::vector<MatchSegment> find_long_runs(const uint8_t* old_bytes, uint32_t old_size, const uint8_t* new_bytes,
                                         uint32_t new_size, const LongRunLimits& limits) {
  std::vector<MatchSegment> runs;
  if (new_size < kWindow || old_size < uint64_t{limits.from_old} + kWindow) return runs;
  static_assert(kWindow + kStep - 1 <= LongRunLimits{}.min_length, "a stretch of min_length holds a sample");
  const WindowHash hash;
  const WindowTable table(old_bytes, old_size, limits.from_old, hash);

  uint32_t covered = 0;  // NEW before this lies in a stretch already found
  uint32_t x = 0;
  uint64_t h = hash.of(new_bytes);
  // Takes the stretch through NEW position x and OLD position o, grown both
  // ways, and records it when long enough; returns its end in NEW.
  auto take = [&](uint32_t at, uint32_t o) {
    uint32_t back = 0;
    while (at - back > covered && o - back > limits.from_old && new_bytes[at - back - 1] == old_bytes[o - back - 1])
      ++back;
    const uint32_t length =
        back + static_cast<uint32_t>(agreeing_bytes(new_bytes + at, old_bytes + o, std::min(new_size - at, old_size - o)));
    if (length >= limits.min_length) {
      runs.push_back({at - back, o - back, length});
      covered = at - back + length;
    }
    return at - back + length;
  };
  bool have_diagonal = false;
  int64_t diagonal = 0;  // OLD minus NEW position of the last stretch
  bool rehash = false;
  while (x + kWindow <= new_size) {
    if (rehash) {
      h = hash.of(new_bytes + x);
      rehash = false;
    }
    uint32_t end = 0;
    // The last stretch's diagonal first: an edit that replaced a few bytes.
    if (have_diagonal) {
      for (uint32_t y = x; y < x + kRunResumeReach && y + kWindow <= new_size; ++y) {
        const int64_t o = y + diagonal;
        if (o < limits.from_old || o + kWindow > old_size) break;
        if (std::memcmp(new_bytes + y, old_bytes + o, kWindow) == 0) {
          end = take(y, static_cast<uint32_t>(o));
          break;
        }
      }
      if (end == 0) have_diagonal = false;
    }
    if (end == 0) {
      const int64_t o = table.find(h, new_bytes + x);
      if (o >= 0) {
        end = take(x, static_cast<uint32_t>(o));
        diagonal = o - x;
        have_diagonal = true;
      }
    }
    if (end > x) {
      // The byte at `end` differs (or a file ends there): go on behind it.
      x = end + 1;
      rehash = true;
      continue;
    }
    if (x + kWindow < new_size) h = hash.roll(h, new_bytes[x], new_bytes[x + kWindow]);
    ++x;
  }
  return runs;
}

}  // namespace deltabuild
