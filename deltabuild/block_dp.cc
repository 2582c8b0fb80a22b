#include "deltabuild/block_dp.h"

#include <algorithm>
#include <mutex>

#include "deltabuild/block_cost.h"
#include "deltabuild/insertion_sort.h"
#include "deltabuild/parallel.h"
#include "zop/archive_format.h"
#include "zop/delta_decode.h"

namespace deltabuild {

namespace {

struct State {
  uint64_t cost;
  uint32_t cursor;  // OLD's read position after the block
  uint8_t parent;   // index of the state before the block
  uint8_t kind;
};

// States of one block, as kept for tracing the plan back.
struct StepRecord {
  uint32_t cursor;
  uint8_t parent;
  uint8_t kind;
};

constexpr uint32_t kMaxStates = 255;  // parents are stored in a byte
constexpr size_t kMaxActiveSegments = 64;
// Whole blocks replaced in a row that a cursor beyond a jump's reach
// survives.
constexpr uint32_t kFarMasks = 4;

uint32_t count_differing(const uint8_t* a, const uint8_t* b, uint32_t length) {
  uint32_t n = 0;
  for (uint32_t i = 0; i < length; ++i) n += a[i] != b[i];
  return n;
}

// Runs the program over a range of blocks. Holds the segments that cover the
// current block and the states after it.
class BlockProgram {
 public:
  BlockProgram(const DeltaInput& input, uint32_t block_size, const SearchBreadth& breadth)
      : in_(input), block_size_(block_size), breadth_(breadth) {
    breadth_.states = std::max<uint32_t>(1, std::min(breadth_.states, kMaxStates));
  }

  // Starts at `first_block` with the given states (their parents are ignored).
  void start(uint32_t first_block, const std::vector<State>& states) {
    block_ = first_block;
    states_ = states;
    active_.clear();
    // No segment before the first whose reach passes the block's start can
    // cover a block.
    next_segment_ = in_.segments->first_reaching_beyond(uint64_t{first_block} * block_size_);
  }

  // Decides one block; records its states when `record` is given.
  void step(std::vector<StepRecord>* record) {
    const uint32_t s = block_ * block_size_;
    const uint32_t length = std::min(block_size_, in_.new_size - s);
    const uint8_t* target = in_.new_bytes + s;
    literals_.clear();
    copies_.clear();
    jumps_.clear();
    for (size_t j = 0; j < states_.size(); ++j) {
      const State& st = states_[j];
      const uint8_t parent = static_cast<uint8_t>(j);
      // Reads past OLD's end are never planned: the decoder would pad them.
      if (st.cursor <= in_.old_size && length <= in_.old_size - st.cursor) {
        const uint32_t differing = count_differing(in_.old_bytes + st.cursor, target, length);
        if (differing == 0) {
          copies_.push_back({st.cost + cursor_copy_cost(), st.cursor + length, parent, zop::kKindOldAtCursor});
        } else {
          // Even dearer than literals, a masked block keeps OLD's position
          // in step with NEW, which can save a jump later.
          copies_.push_back(
              {st.cost + masked_copy_cost(length, differing), st.cursor + length, parent, zop::kKindMasked});
        }
      }
      literals_.push_back({st.cost + literal_block_cost(length), st.cursor, parent, zop::kKindLiteral});
    }
    add_jumps(s, length);
    prune();
    if (record) {
      for (const State& st : states_) record->push_back({st.cursor, st.parent, st.kind});
    }
    ++block_;
  }

  const std::vector<State>& states() const { return states_; }

 private:
  void add_jumps(uint32_t s, uint32_t length) {
    // The segments that agree furthest ahead first: a jump there serves the
    // most blocks after this one. Segments of the same end and diagonal
    // offer the same place, so their order among themselves does not matter.
    auto further = [](const MatchSegment& a, const MatchSegment& b) {
      const uint64_t ea = uint64_t{a.new_start} + a.length, eb = uint64_t{b.new_start} + b.length;
      return ea != eb ? ea > eb : a.old_start - a.new_start < b.old_start - b.new_start;
    };
    // A segment that ends inside this block covers no later block either.
    auto ended = [&](const MatchSegment& m) { return uint64_t{m.new_start} + m.length < uint64_t{s} + length; };
    // The list stays in that order from block to block: the ended leave it,
    // the new are put in their places.
    active_.erase(std::remove_if(active_.begin(), active_.end(), ended), active_.end());
    for (; !next_segment_.at_end() && next_segment_->new_start <= s; next_segment_.next()) {
      if (ended(*next_segment_)) continue;
      active_.insert(std::upper_bound(active_.begin(), active_.end(), *next_segment_, further), *next_segment_);
    }
    if (active_.empty()) return;
    if (active_.size() > kMaxActiveSegments) active_.resize(kMaxActiveSegments);

    const uint64_t base = states_.front().cost + jump_cost();
    taken_.clear();
    for (const MatchSegment& m : active_) {
      if (taken_.size() == breadth_.jump_candidates) break;
      const uint32_t position = m.old_start + (s - m.new_start);
      if (position > zop::kMaxJumpPosition) continue;
      if (std::find(taken_.begin(), taken_.end(), position) != taken_.end()) continue;
      taken_.push_back(position);
      jumps_.push_back({base, position + length, 0, zop::kKindJump});
    }
  }

  // Keeps the cheapest state per OLD position, then the cheapest few, in a
  // total order so that equal inputs give equal plans. This runs once per
  // block for every block size tried, so the candidates are not sorted
  // whole: the literal blocks come in the order of the states they follow
  // (one cost added to each), the copies nearly so, and the jumps all cost
  // the same; the three are merged, cheapest first, until the set is full
  // or the rest are too dear.
  void prune() {
    insertion_sort(&copies_, cheaper);
    insertion_sort(&jumps_, cheaper);
    states_.clear();
    cursors_.clear();
    size_t l = 0, c = 0, j = 0;
    bool bounded = false;
    uint64_t bound = 0;
    while (states_.size() < breadth_.states) {
      const State* next = l < literals_.size() ? &literals_[l] : nullptr;
      size_t* taken = &l;
      if (c < copies_.size() && (!next || cheaper(copies_[c], *next))) next = &copies_[c], taken = &c;
      if (j < jumps_.size() && (!next || cheaper(jumps_[j], *next))) next = &jumps_[j], taken = &j;
      if (!next) break;
      ++*taken;
      if (!bounded) {  // the first taken is the cheapest of all
        bounded = true;
        bound = next->cost + breadth_.slack_bits;
      }
      if (next->cost > bound) {
        // A cursor beyond a jump's reach, once dropped, is lost for good:
        // NEW that goes on following OLD there could only be literals. Such
        // a state is kept at up to a few masks' worth more, the price of
        // masked blocks that replace whole blocks and keep it in step.
        if (next->cost > bound + kFarMasks * block_size_) break;
        if (next->cursor <= zop::kMaxJumpPosition) continue;
      }
      // Kept states have distinct cursors, scanned in an array of their own.
      bool seen = false;
      for (const uint32_t cursor : cursors_) seen |= cursor == next->cursor;
      if (seen) continue;
      states_.push_back(*next);
      cursors_.push_back(next->cursor);
    }
  }

  // By cost, then cursor, kind and parent, compared as one number.
  static bool cheaper(const State& a, const State& b) {
    return a.cost != b.cost ? a.cost < b.cost : tie_order(a) < tie_order(b);
  }
  static uint64_t tie_order(const State& st) {
    return uint64_t{st.cursor} << 16 | uint32_t{st.kind} << 8 | st.parent;
  }

  const DeltaInput& in_;
  uint32_t block_size_;
  SearchBreadth breadth_;
  uint32_t block_ = 0;
  SegmentStore::Cursor next_segment_;
  std::vector<MatchSegment> active_;
  std::vector<uint32_t> taken_;  // jump positions offered for this block
  std::vector<State> states_;
  std::vector<State> literals_, copies_, jumps_;  // this block's candidates
  std::vector<uint32_t> cursors_;  // states_[i].cursor, kept beside them
};

// Blocks between saved state sets when a whole plan is traced back.
constexpr uint32_t kCheckpointBlocks = 8192;
// The forward run is cut into parts of at least this many checkpoints. Its
// parts, and the stretches run again at once backward, are this many per
// thread: pieces of one file differ in cost by several times.
constexpr size_t kMinPartCheckpoints = 4;
constexpr size_t kPiecesPerThread = 4;

// Whether `later` is `earlier` with every cost raised by the same amount
// (modulo 2^64): from equal cursors in an equal order the program takes the
// same steps, at costs raised by that amount.
bool same_but_for_cost(const std::vector<State>& earlier, const std::vector<State>& later, uint64_t* raised_by) {
  if (earlier.size() != later.size() || earlier.empty()) return false;
  const uint64_t by = later.front().cost - earlier.front().cost;
  for (size_t i = 0; i < earlier.size(); ++i)
    if (earlier[i].cursor != later[i].cursor || later[i].cost - earlier[i].cost != by) return false;
  *raised_by = by;
  return true;
}

// Runs the program over every block from OLD's start, keeping the states
// before each checkpoint's block; returns the cheapest cost at the end.
// The blocks are cut into a few parts per thread, taken by the threads as
// they come free: some stretches of a file cost far more than others, and
// halves left one thread idle for up to half the run. The parts after the first
// start at once from a guess (OLD's read position as far in as NEW's), and
// then, part by part, the program is run on from the true states before
// the part until, at a checkpoint, its states are the guessed run's but
// for a constant cost: from there on the guessed run is the true one with
// every cost raised by that constant. Runs that never meet cost no more
// than one thread would; what is kept is always the one-thread result.
uint64_t run_forward(const DeltaInput& input, uint32_t block_size,
                     const SearchBreadth& breadth, uint32_t blocks, std::vector<std::vector<State>>* checkpoints,
                     const std::function<void(double)>& progress) {
  const size_t count = checkpoints->size();
  const size_t threads = thread_count();
  const size_t parts =
      threads == 1 ? 1 : std::max<size_t>(1, std::min(kPiecesPerThread * threads, count / kMinPartCheckpoints));
  auto first_checkpoint = [&](size_t part) { return count * part / parts; };
  std::vector<std::vector<State>> ends(parts);
  size_t reported = 0;
  std::mutex report_lock;
  // Run blocks of checkpoints [from, to) from `states`, keeping their checkpoints.
  auto run = [&](BlockProgram& program, size_t from, size_t to, bool report) {
    for (size_t c = from; c < to; ++c) {
      (*checkpoints)[c] = program.states();
      if (report && progress) {
        std::lock_guard<std::mutex> hold(report_lock);
        progress(0.5 * reported++ / count);
      }
      const uint32_t first = static_cast<uint32_t>(c * kCheckpointBlocks);
      const uint32_t last = std::min(blocks, first + kCheckpointBlocks);
      for (uint32_t i = first; i < last; ++i) program.step(nullptr);
    }
  };
  parallel_for(parts, [&](size_t part) {
    BlockProgram program(input, block_size, breadth);
    const uint32_t first_block = static_cast<uint32_t>(first_checkpoint(part) * kCheckpointBlocks);
    const uint32_t guess = part == 0 ? 0 : std::min<uint32_t>(first_block * block_size, input.old_size);
    program.start(first_block, {{0, guess, 0, 0}});
    run(program, first_checkpoint(part), first_checkpoint(part + 1), true);
    ends[part] = program.states();
  });
  for (size_t part = 1; part < parts; ++part) {
    BlockProgram program(input, block_size, breadth);
    program.start(static_cast<uint32_t>(first_checkpoint(part) * kCheckpointBlocks), ends[part - 1]);
    bool met = false;
    for (size_t c = first_checkpoint(part); c < first_checkpoint(part + 1) && !met; ++c) {
      uint64_t by = 0;
      if (same_but_for_cost((*checkpoints)[c], program.states(), &by)) {
        for (size_t k = c; k < first_checkpoint(part + 1); ++k)
          for (State& st : (*checkpoints)[k]) st.cost += by;
        for (State& st : ends[part]) st.cost += by;
        met = true;
      } else {
        run(program, c, c + 1, false);
      }
    }
    if (!met) ends[part] = program.states();
  }
  return ends.back().front().cost;
}

}  // namespace

uint32_t block_count_for(uint32_t new_size, uint32_t block_size) {
  return static_cast<uint32_t>((uint64_t{new_size} + block_size - 1) / block_size);
}

uint64_t plan_cost(const DeltaInput& input, uint32_t block_size, const std::vector<BlockRange>& ranges,
                   const SearchBreadth& breadth, uint64_t give_up_above) {
  if (give_up_above != UINT64_MAX) {
    uint64_t total = 0;
    BlockProgram program(input, block_size, breadth);
    for (const BlockRange& range : ranges) {
      program.start(range.first_block, {{0, range.start_cursor, 0, 0}});
      for (uint32_t i = 0; i < range.block_count; ++i) {
        program.step(nullptr);
        if (total + program.states().front().cost > give_up_above) return total + program.states().front().cost;
      }
      total += program.states().front().cost;
    }
    return total;
  }
  std::vector<uint64_t> costs(ranges.size(), 0);
  parallel_for(ranges.size(), [&](size_t r) {
    const BlockRange& range = ranges[r];
    BlockProgram program(input, block_size, breadth);
    program.start(range.first_block, {{0, range.start_cursor, 0, 0}});
    for (uint32_t i = 0; i < range.block_count; ++i) program.step(nullptr);
    if (!program.states().empty()) costs[r] = program.states().front().cost;
  });
  uint64_t total = 0;
  for (const uint64_t cost : costs) total += cost;
  return total;
}

BlockPlan plan_blocks(const DeltaInput& input, uint32_t block_size, const SearchBreadth& breadth,
                      const std::function<void(double)>& progress) {
  BlockPlan plan;
  plan.block_size = block_size;
  const uint32_t blocks = block_count_for(input.new_size, block_size);
  plan.kinds.assign(blocks, 0);
  if (blocks == 0) return plan;

  // Forward: only the state sets at checkpoints are kept, so memory does not
  // grow with the number of blocks times the number of states.
  const uint32_t checkpoint_count = (blocks + kCheckpointBlocks - 1) / kCheckpointBlocks;
  std::vector<std::vector<State>> checkpoints(checkpoint_count);
  plan.cost_bits = run_forward(input, block_size, breadth, blocks, &checkpoints, progress);

  // Backward: each stretch between checkpoints is run again with its states
  // recorded, and the cheapest end is traced to the stretch's start. A few
  // stretches at a time (four per thread) are run again at once, and traced
  // one after the other, last first. With only one per thread, each batch
  // waited for its slowest stretch: a tenth of the time on large files.
  std::vector<std::pair<uint32_t, uint32_t>> jumps;  // (block, position), last block first
  struct Stretch {
    std::vector<StepRecord> record;
    std::vector<size_t> offsets;
  };
  const size_t batch = std::max<size_t>(1, kPiecesPerThread * thread_count());
  std::vector<Stretch> stretches(std::min(batch, checkpoints.size()));
  size_t target = 0;  // index of the traced state after the stretch's last block
  for (size_t end = checkpoints.size(); end > 0;) {
    const size_t from = end > stretches.size() ? end - stretches.size() : 0;
    parallel_for(end - from, [&](size_t k) {
      const size_t c = from + k;
      Stretch& stretch = stretches[k];
      const uint32_t first = static_cast<uint32_t>(c * kCheckpointBlocks);
      const uint32_t last = std::min(blocks, first + kCheckpointBlocks);
      stretch.record.clear();
      stretch.offsets.clear();
      BlockProgram again(input, block_size, breadth);
      again.start(first, checkpoints[c]);
      for (uint32_t i = first; i < last; ++i) {
        stretch.offsets.push_back(stretch.record.size());
        again.step(&stretch.record);
      }
    });
    for (size_t c = end; c-- > from;) {
      const Stretch& stretch = stretches[c - from];
      const uint32_t first = static_cast<uint32_t>(c * kCheckpointBlocks);
      const uint32_t last = std::min(blocks, first + kCheckpointBlocks);
      for (uint32_t i = last; i-- > first;) {
        const StepRecord& r = stretch.record[stretch.offsets[i - first] + target];
        plan.kinds[i] = r.kind;
        if (r.kind == zop::kKindJump) {
          const uint32_t length = std::min(block_size, input.new_size - i * block_size);
          jumps.push_back({i, r.cursor - length});
        }
        target = r.parent;
      }
    }
    end = from;
    if (progress) progress(0.5 + 0.5 * (checkpoints.size() - end) / checkpoints.size());
  }
  std::sort(jumps.begin(), jumps.end());
  for (const auto& j : jumps) plan.jump_positions.push_back(j.second);
  return plan;
}

}  // namespace deltabuild
