// The decoder's loop for blocks of at most 16 bytes, where a loop that
// checks every bound for every block spends more on the checks than on the
// bytes. It runs only where no bound can be met in the next blocks: each
// block is whole, has all its control bits, and OLD and the literal area
// have 16 bytes more than a block needs, so every copy is one fixed 16-byte
// piece that the next block partly overwrites. Where that does not hold,
// the careful loop of zop/delta_decode.h takes the block.
#pragma once

#include <cstdint>
#include <cstring>

#include "platform/patch/files.h"
#include "zop/archive_format.h"
#include "zop/control_bit_window.h"
#include "zop/delta_sources.h"

namespace zop {
namespace decoding {

constexpr uint32_t kSmallBlock = 16;
// The kind bits as the window holds them, first bit lowest, to the kind:
// the first bit read is the kind's high bit.
constexpr uint8_t kKindOfBits[4] = {0, 2, 1, 3};
// The most kind-0 blocks one look at the window finds.
constexpr uint32_t kLongestRun = ControlBitWindow::kWidth / 2;

// NEW's bytes gathered in the decoder's own memory, handed to the sink in
// pieces of 256 KiB: the patch program writes each with one system call.
// The small-block loop writes straight into it, and up to kStagingSlack
// bytes past kStagingSize. The memory is the caller's, or else allocated
// here (not on the stack, which a small stack limit leaves too short for
// it); `bytes` is null where there is none. A caller whose decoding may be
// abandoned where it stands (a lost page) gives its own, or it would leak.
constexpr size_t kStagingSize = 256 * 1024;
constexpr size_t kStagingSlack = kLongestRun * kSmallBlock + kSmallBlock;

template <class New>
struct StagedOutput {
  static constexpr size_t kSize = kStagingSize;

  StagedOutput(New& to, uint8_t* memory)
      : sink(to),
        owned(memory ? nullptr : static_cast<uint8_t*>(platform::allocate_memory(kStagingSize + kStagingSlack))),
        bytes(memory ? memory : owned) {}
  ~StagedOutput() { platform::release_memory(owned); }
  StagedOutput(const StagedOutput&) = delete;
  StagedOutput& operator=(const StagedOutput&) = delete;

  New& sink;
  size_t used = 0;
  uint8_t* const owned;
  uint8_t* const bytes;

  void write(const uint8_t* from, size_t n) {
    if (n > kSize - used) {
      flush();
      if (n > kSize) return pass_on(from, n);
    }
    memcpy(bytes + used, from, n);
    used += n;
  }
  __attribute__((noinline)) void pass_on(const uint8_t* from, size_t n) { sink.write(from, n); }
  // n bytes of OLD from its position on, through OLD's read_at straight into
  // the buffer, a buffer's room at a time. Returns the bytes read: fewer
  // where the file ended early.
  uint64_t read_in(const MemoryOld& old, uint64_t n) {
    uint64_t done = 0;
    while (done < n) {
      if (used == kSize) flush();
      const size_t room = kSize - used;
      const size_t want = n - done < room ? static_cast<size_t>(n - done) : room;
      const size_t got = old.read_at(old.file, bytes + used, want, old.position + done);
      used += got;
      done += got;
      if (got < want) break;
    }
    return done;
  }
  void flush() {
    if (used > 0) sink.write(bytes, used);
    used = 0;
  }
};

__attribute__((always_inline)) inline void copy_16(uint8_t* to, const uint8_t* from) { memcpy(to, from, 16); }

// Decodes up to `blocks` blocks of `block_size` bytes (at most kSmallBlock)
// while the bounds allow; NEW has `new_left` bytes to go. Returns the blocks
// done; 0 when the next one needs the careful loop.
template <class New>
uint32_t decode_small_blocks(uint32_t block_size, uint32_t blocks, uint64_t new_left, ControlBitWindow& window,
                             MemoryOld& old_file, MemoryLiterals& literals, StagedOutput<New>& out) {
  const uint64_t longest = uint64_t{kLongestRun} * block_size;
  const uint64_t block_mask = (uint64_t{1} << block_size) - 1;
  const uint8_t* const old = old_file.bytes;
  const uint64_t old_size = old_file.size;
  const uint8_t* const literal_bytes = literals.bytes;
  const size_t literal_size = literals.size;
  uint64_t bit = window.position();
  const uint64_t bit_end = bit + window.left();
  uint64_t at = old_file.position;
  size_t literal = literals.position;
  uint8_t* to = out.bytes + out.used;
  const uint8_t* const to_end = out.bytes + out.kSize;
  uint32_t done = 0;
  while (done < blocks && new_left >= longest && bit_end - bit >= 64 && at + longest + 16 <= old_size &&
         literal_size - literal >= 16 && to < to_end) {
    const uint64_t peeked = window.bits_at(bit);
    switch (kKindOfBits[peeked & 3]) {
      case 0: {  // a run of them, as one copy
        uint64_t run = static_cast<uint64_t>(__builtin_ctzll(peeked | uint64_t{1} << ControlBitWindow::kWidth)) / 2;
        if (run > blocks - done) run = blocks - done;
        const uint64_t n = run * block_size;
        if (n <= 16) {
          copy_16(to, old + at);
        } else {
          memcpy(to, old + at, n);
        }
        to += n;
        at += n;
        bit += 2 * run;
        done += static_cast<uint32_t>(run);
        new_left -= n;
        continue;
      }
      case 1: {  // only the replaced bytes are visited
        copy_16(to, old + at);
        for (uint64_t replaced = ~(peeked >> 2) & block_mask; replaced; replaced &= replaced - 1)
          to[__builtin_ctzll(replaced)] = literal_bytes[literal++];
        at += block_size;
        bit += 2 + block_size;
        break;
      }
      case 2: {
        const uint64_t target = (peeked >> 2) & kMaxJumpPosition;
        if (target + 16 > old_size) goto leave;  // near OLD's end: the careful loop
        copy_16(to, old + target);
        at = target + block_size;
        bit += 2 + kJumpPositionBits;
        break;
      }
      default:
        copy_16(to, literal_bytes + literal);
        literal += block_size;
        bit += 2;
        break;
    }
    to += block_size;
    ++done;
    new_left -= block_size;
  }
leave:
  window.skip(bit - window.position());
  old_file.position = at;
  literals.position = literal;
  out.used = static_cast<size_t>(to - out.bytes);
  return done;
}

}  // namespace decoding
}  // namespace zop
