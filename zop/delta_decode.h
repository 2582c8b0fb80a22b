// The block loop that rebuilds a NEW file from an OLD file, a control stream
// and a literal area. It is a template over its byte sources and sink so that
// the patch program runs it on files and the builder on memory, with one code
// path between them.
//
// Source and sink shapes:
//   Old:      size_t read(uint8_t* into, size_t n);  void seek(uint32_t position);
//   Literals: size_t read(uint8_t* into, size_t n);  int get();  (-1 at the end)
//   New:      void write(const uint8_t* from, size_t n);
//   Progress: void start();  void tick();  void finish();
#pragma once

#include <cstdint>
#include <cstring>

#include "zop/archive_format.h"
#include "zop/control_bit_reader.h"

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

// Decodes until block_count blocks are written or the delta proves damaged:
// the control stream runs dry, or a block would be longer than kMaxBlockSize.
// NEW then ends early, which its CRC-32 check finds. A read from OLD or the
// literal area that ends early leaves zero bytes in the rest of its block;
// a single literal byte past the end reads as 0xFF. start() and finish() are
// each called once, whatever happens.
template <class Old, class Literals, class New, class Progress>
void decode_blocks(const DeltaShape& shape, ControlBitReader& bits, Old& old_file, Literals& literals,
                   New& new_file, Progress& progress) {
  progress.start();
  const uint32_t interval = tick_interval(shape.block_count, shape.ticks);
  old_file.seek(0);
  uint8_t block[kMaxBlockSize];
  uint32_t written = 0;
  for (uint32_t i = 0; i < shape.block_count; ++i) {
    if (i % interval == 0) progress.tick();
    const uint32_t remaining = shape.new_size - written;
    const uint32_t length = shape.block_size < remaining ? shape.block_size : remaining;
    if (length > kMaxBlockSize) break;  // the block buffer holds no more

    int kind = bits.read_bit() << 1;
    kind |= bits.read_bit();
    if (bits.dry) break;

    size_t got = length;
    switch (kind) {
      case kKindOldAtCursor:
        got = old_file.read(block, length);
        break;
      case kKindMasked:
        got = old_file.read(block, length);
        if (got < length) memset(block + got, 0, length - got);
        got = length;
        for (uint32_t j = 0; j < length; ++j) {
          if (bits.read_bit() == 0 && !bits.dry) {
            const int literal = literals.get();
            block[j] = literal < 0 ? 0xFF : static_cast<uint8_t>(literal);
          }
        }
        break;
      case kKindJump: {
        uint8_t position[3];
        bits.read_bytes(reinterpret_cast<uint8_t*>(position), 3);
        if (bits.dry) break;
        old_file.seek(position[0] | position[1] << 8 | static_cast<uint32_t>(position[2]) << 16);
        got = old_file.read(block, length);
        break;
      }
      default:
        got = literals.read(block, length);
        break;
    }
    if (bits.dry) break;  // the stream ended inside this block's control data
    if (got < length) memset(block + got, 0, length - got);
    new_file.write(block, length);
    written += length;
  }
  progress.finish();
}

}  // namespace zop
