// The block loop that rebuilds a NEW file from an OLD file, a control stream
// and a literal area. The patch program runs it on mapped files and the
// builder on its own buffers, with one code path between them.
//
// OLD and the literal area are bytes in memory (zop/delta_sources.h); the
// sink and the progress are templates:
//   New:      void write(const uint8_t* from, size_t n);
//   Progress: void start();  bool tick();  void finish();
// A tick that returns false ends decoding there.
//
// Most blocks of a real delta are a few bytes long, so the loop spends
// little on each: control bits come through a 64-bit window, a run of
// blocks that go on in OLD is one copy, and a masked block visits only the
// bytes it replaces.
#pragma once

#include <cstdint>
#include <cstring>

#include "zop/archive_format.h"
#include "zop/control_bit_reader.h"
#include "zop/control_bit_window.h"
#include "zop/copy_bytes.h"
#include "zop/delta_sources.h"
#include "zop/small_blocks.h"

namespace zop {

enum BlockKind : int { kKindOldAtCursor = 0, kKindMasked = 1, kKindJump = 2, kKindLiteral = 3 };

struct DeltaShape {
  uint32_t block_size;
  uint32_t new_size;
  uint32_t block_count;
  uint32_t ticks;  // intervals of the progress schedule
};

// Blocks between two progress ticks: (block_count - 1) / ticks, at least 1.
inline uint32_t tick_interval(uint32_t block_count, uint32_t ticks) {
  uint32_t interval = ticks == 0 ? 0 : (block_count - 1) / ticks;
  return interval == 0 ? 1 : interval;
}

namespace decoding {


template <class New>
void write_zeros(New& new_file, uint64_t n) {
  static const uint8_t kZeros[kMaxBlockSize] = {};
  for (; n > sizeof kZeros; n -= sizeof kZeros) new_file.write(kZeros, sizeof kZeros);
  new_file.write(kZeros, static_cast<size_t>(n));
}

// n bytes of OLD from its read position on; zeros for what lies past its end,
// and for what a read of it did not deliver.
template <class New>
void copy_old(MemoryOld& old_file, StagedOutput<New>& new_file, uint64_t n) {
  const uint64_t have = old_file.position < old_file.size ? old_file.size - old_file.position : 0;
  const uint64_t got = n < have ? n : have;
  if (old_file.read_at && got >= old_file.long_stretch) {
    const uint64_t read = new_file.read_in(old_file, got);
    if (read < got) write_zeros(new_file, got - read);  // a read failed, or the file was cut short
  } else if (got > 0) {
    new_file.write(old_file.bytes + old_file.position, static_cast<size_t>(got));
  }
  old_file.position += got;
  if (got < n) write_zeros(new_file, n - got);
}

// The next n literal bytes; zeros for what lies past the area's end.
template <class New>
void copy_literals(MemoryLiterals& literals, New& new_file, uint32_t n) {
  const size_t have = literals.size - literals.position;
  const size_t got = n < have ? n : have;
  if (got > 0) new_file.write(literals.bytes + literals.position, got);
  literals.position += got;
  if (got < n) write_zeros(new_file, n - got);
}

// A masked block: OLD's bytes, each whose mask bit is 0 replaced by the next
// literal byte (0xFF once the area is used up). Only replaced bytes are
// visited, up to kWidth mask bits at a time.
template <class New>
void write_masked(MemoryOld& old_file, MemoryLiterals& literals, ControlBitWindow& bits, New& new_file,
                  uint32_t length) {
  uint8_t block[kMaxBlockSize];
  const uint64_t have = old_file.position < old_file.size ? old_file.size - old_file.position : 0;
  const uint32_t got = length < have ? length : static_cast<uint32_t>(have);
  copy_bytes(block, old_file.bytes + (got ? old_file.position : 0), got);
  old_file.position += got;
  if (got < length) memset(block + got, 0, length - got);
  for (uint32_t done = 0; done < length; done += ControlBitWindow::kWidth) {
    const uint32_t n = length - done < ControlBitWindow::kWidth ? length - done : ControlBitWindow::kWidth;
    uint64_t replaced = ~bits.peek() & ((uint64_t{1} << n) - 1);
    bits.skip(n);
    uint8_t* at = block + done;
    if (literals.size - literals.position >= n) {  // enough literals for every bit: no check per byte
      const uint8_t* from = literals.bytes + literals.position;
      const uint8_t* const start = from;
      for (; replaced; replaced &= replaced - 1) at[__builtin_ctzll(replaced)] = *from++;
      literals.position += static_cast<size_t>(from - start);
    } else {
      for (; replaced; replaced &= replaced - 1) {
        const int literal = literals.get();
        at[__builtin_ctzll(replaced)] = literal < 0 ? 0xFF : static_cast<uint8_t>(literal);
      }
    }
  }
  new_file.write(block, length);
}

}  // namespace decoding

// Decodes until block_count blocks are written or the delta proves damaged:
// the control stream runs dry (a block is written only when all its control
// bits are there), or a block would be longer than kMaxBlockSize. NEW then
// ends early, which its CRC-32 check finds. A read from OLD or the literal
// area that ends early leaves zero bytes in the rest of its block; a single
// literal byte past the end reads as 0xFF. start() and finish() are each
// called once, whatever happens. `staging`, where given, is decoding's
// memory for NEW (kStagingSize + kStagingSlack bytes; see StagedOutput).
template <class New, class Progress>
void decode_blocks(const DeltaShape& shape, const ControlBitReader& control, MemoryOld& old_file,
                   MemoryLiterals& literals, New& sink, Progress& progress, uint8_t* staging = nullptr) {
  using namespace decoding;
  StagedOutput<New> new_file(sink, staging);
  progress.start();
  if (!new_file.bytes) {  // no memory: NEW stays empty, and fails its check
    progress.finish();
    return;
  }
  const uint32_t interval = tick_interval(shape.block_count, shape.ticks);
  old_file.position = 0;
  ControlBitWindow window(control);
  bool dry = false;
  uint32_t written = 0;
  uint64_t next_tick = 0;
  for (uint32_t i = 0; i < shape.block_count;) {
    if (i == next_tick) {
      new_file.flush();  // NEW has every block before the tick
      if (!progress.tick()) break;
      next_tick += interval;
    }
    if (new_file.used >= new_file.kSize) new_file.flush();
    if (shape.block_size <= kSmallBlock) {
      const uint64_t stop = next_tick < shape.block_count ? next_tick : shape.block_count;
      const uint32_t done = decode_small_blocks(shape.block_size, static_cast<uint32_t>(stop - i),
                                                shape.new_size - written, window, old_file, literals, new_file);
      i += done;
      written += done * shape.block_size;
      if (done > 0) continue;
    }
    const uint32_t remaining = shape.new_size - written;
    const uint32_t length = shape.block_size < remaining ? shape.block_size : remaining;
    if (length > kMaxBlockSize) break;  // the block buffer holds no more
    if (window.left() < 2) {
      dry = true;
      break;
    }
    const uint64_t peeked = window.peek();
    switch (kKindOfBits[peeked & 3]) {
      case kKindOldAtCursor: {
        // This block and the kind-0 blocks right behind it, up to the next
        // tick, window after window: their bytes follow one another in OLD
        // and are copied at once. Block lengths only shrink, so none of them
        // is longer than this one.
        const uint64_t most = (next_tick < shape.block_count ? next_tick : shape.block_count) - i;
        uint64_t run = 0;
        for (uint64_t ahead = peeked;; ahead = window.peek()) {
          const uint64_t zero_bits =
              static_cast<uint64_t>(__builtin_ctzll(ahead | uint64_t{1} << ControlBitWindow::kWidth));
          uint64_t more = zero_bits / 2;
          if (more > window.left() / 2) more = window.left() / 2;
          if (more > most - run) more = most - run;
          window.skip(2 * more);
          run += more;
          if (zero_bits < ControlBitWindow::kWidth || more == 0 || run == most) break;
        }
        const uint64_t bytes = run * shape.block_size < remaining ? run * shape.block_size : remaining;
        copy_old(old_file, new_file, bytes);
        written += static_cast<uint32_t>(bytes);
        i += static_cast<uint32_t>(run);
        continue;
      }
      case kKindMasked:
        if (window.left() < 2 + uint64_t{length}) {
          dry = true;
          break;
        }
        window.skip(2);
        write_masked(old_file, literals, window, new_file, length);
        break;
      case kKindJump:
        if (window.left() < 2 + kJumpPositionBits) {
          dry = true;
          break;
        }
        old_file.position = (peeked >> 2) & kMaxJumpPosition;
        window.skip(2 + kJumpPositionBits);
        copy_old(old_file, new_file, length);
        break;
      default:
        window.skip(2);
        copy_literals(literals, new_file, length);
        break;
    }
    if (dry) break;
    written += length;
    ++i;
  }
  new_file.flush();
  progress.finish();
}

}  // namespace zop
