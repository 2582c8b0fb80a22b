// The decoder as one plain step per block and per control bit, each read
// through the bit reader and the sources' own read calls: the reference the
// fast loop of zop/delta_decode.h is held to.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "zop/archive_format.h"
#include "zop/control_bit_reader.h"
#include "zop/delta_decode.h"
#include "zop/delta_sources.h"

namespace plain_decode {

// Holds the decoded bytes together with where the bit reader and both sources stopped, so a
// comparison also catches a decoder that gives the right bytes but consumes its input differently.
struct Result {
  std::vector<uint8_t> bytes;
  int ticks = 0;
  bool dry = false;
  int64_t byte_index = 0;
  uint8_t bit_position = 0;
  uint64_t old_position = 0;
  bool read_past_end = false;
  size_t literals_used = 0;
};

inline Result decode(const zop::DeltaShape& shape, zop::ControlBitReader& bits, zop::MemoryOld& old_file,
                     zop::MemoryLiterals& literals) {
  Result result;
  const uint32_t interval = zop::tick_interval(shape.block_count, shape.ticks);
  old_file.seek(0);
  uint8_t block[zop::kMaxBlockSize];
  uint32_t written = 0;
  for (uint32_t i = 0; i < shape.block_count; ++i) {
    // Counted before the control bits are read, so a block that runs dry can still add a tick.
    // With an interval of 4, blocks 0, 4 and 8 count.
    if (i % interval == 0) ++result.ticks;
    const uint32_t remaining = shape.new_size - written;
    // The last block may be short: 10 bytes in blocks of 4 give 4, 4 and 2.
    const uint32_t length = shape.block_size < remaining ? shape.block_size : remaining;
    if (length > zop::kMaxBlockSize) break;
    int kind = bits.read_bit() << 1;
    kind |= bits.read_bit();
    if (bits.dry) break;
    size_t got = length;
    switch (kind) {
      case 0:
        got = old_file.read(block, length);
        break;
      case 1:
        got = old_file.read(block, length);
        // Zeros go in before the literals; the fill after the switch would wipe literals placed
        // past a short read.
        if (got < length) memset(block + got, 0, length - got);
        got = length;
        for (uint32_t j = 0; j < length; ++j) {
          // A 0 bit replaces the byte, a 1 bit keeps the old one. A dry reader must not use up a
          // literal.
          if (bits.read_bit() == 0 && !bits.dry) {
            const int literal = literals.get();
            block[j] = literal < 0 ? 0xFF : static_cast<uint8_t>(literal);
          }
        }
        break;
      case 2: {
        uint8_t position[3];
        bits.read_bytes(position, 3);
        // Leaves only the switch; the check after it ends the loop, and the unfinished block is
        // not appended.
        if (bits.dry) break;
        // Low byte first: 0x10, 0x02, 0x01 seek to 0x010210.
        old_file.seek(position[0] | position[1] << 8 | static_cast<uint32_t>(position[2]) << 16);
        got = old_file.read(block, length);
        break;
      }
      default:
        got = literals.read(block, length);
        break;
    }
    if (bits.dry) break;
    if (got < length) memset(block + got, 0, length - got);
    result.bytes.insert(result.bytes.end(), block, block + length);
    written += length;
  }
  result.dry = bits.dry;
  result.byte_index = bits.byte_index;
  result.bit_position = bits.bit_position;
  result.old_position = old_file.position;
  result.read_past_end = old_file.read_past_end;
  result.literals_used = literals.position;
  return result;
}

}  // namespace plain_decode
