// A second decoder, slow and plain, read straight off the format's rules:
// the tests and the fuzzer hold the patch program's decoder to it, and the
// builder's tests decode their deltas with it. It shares no code with the
// decoder in zop/, only the format's named limits (zop/archive_format.h):
// every bit and byte position is a plain index, and each byte is looked at
// on its own.
//
// The rules, block by block while fewer than block_count blocks are done:
// - a tick before the block when its index is a multiple of the interval,
//   (block_count - 1) / ticks, or 1 when that is 0;
// - its length is block_size, or what NEW still lacks when that is less; a
//   length above kMaxBlockSize ends decoding;
// - two control bits give the kind, the first read the high one; bits come
//   from each control byte bit 0 first; a block whose control bits are not
//   all there is not written, and ends decoding;
// - kind 0: OLD from its read position; kind 1: the same, then one bit per
//   byte, 0 taking the next literal byte (0xFF when the literals are used
//   up); kind 2: a position of kJumpPositionBits bits, lowest bit first,
//   where OLD is then read; kind 3: the next literal bytes;
// - a byte OLD or the literal area cannot give is 0, and OLD's read
//   position moves only over the bytes it gives.
#pragma once

#include <cstdint>
#include <vector>

#include "zop/archive_format.h"

namespace test_support {

// Control bits as the format lays them out: bytes in stream order, within a
// byte bit 0 first. The caller asks left() before it takes bits.
class PlainBits {
 public:
  explicit PlainBits(const std::vector<uint8_t>& bytes) : bytes_(bytes) {}

  uint64_t left() const { return bytes_.size() * 8 - next_; }

  unsigned bit() {
    const unsigned value = bytes_[next_ / 8] >> (next_ % 8) & 1;
    ++next_;
    return value;
  }

  // The next n bits as a number, the first of them its lowest bit.
  uint64_t number(unsigned n) {
    uint64_t value = 0;
    for (unsigned i = 0; i < n; ++i) value |= uint64_t{bit()} << i;
    return value;
  }

 private:
  const std::vector<uint8_t>& bytes_;
  uint64_t next_ = 0;
};

struct PlainShape {
  uint32_t block_size;
  uint32_t new_size;
  uint32_t block_count;
  uint32_t ticks;  // intervals of the progress schedule
};

struct PlainDecoding {
  std::vector<uint8_t> new_bytes;
  std::vector<uint64_t> ticks;  // NEW's length at each tick, which comes before its block
  bool ran_dry = false;         // the control stream ended before the blocks did
  uint64_t old_position = 0;    // OLD's read position where decoding ended
  uint64_t literals_used = 0;
  // A block asked for a byte that OLD, or the literal area, does not have:
  // a delta that is right only with the stand-ins.
  bool read_past_old_end = false;
  bool read_past_literals_end = false;
};

inline PlainDecoding plain_decode(const std::vector<uint8_t>& old_bytes, const std::vector<uint8_t>& control,
                                  const std::vector<uint8_t>& literals, const PlainShape& shape) {
  PlainDecoding out;
  PlainBits bits(control);
  uint64_t interval = shape.ticks == 0 ? 0 : (shape.block_count - 1u) / shape.ticks;
  if (interval == 0) interval = 1;
  auto old_byte = [&]() -> uint8_t {
    if (out.old_position < old_bytes.size()) return old_bytes[out.old_position++];
    out.read_past_old_end = true;
    return 0;
  };
  auto literal_byte = [&](uint8_t stand_in) -> uint8_t {
    if (out.literals_used < literals.size()) return literals[out.literals_used++];
    out.read_past_literals_end = true;
    return stand_in;
  };

  for (uint64_t block = 0; block < shape.block_count; ++block) {
    if (block % interval == 0) out.ticks.push_back(out.new_bytes.size());
    const uint64_t lacking = shape.new_size - out.new_bytes.size();
    const uint64_t length = shape.block_size < lacking ? shape.block_size : lacking;
    if (length > zop::kMaxBlockSize) break;
    if (bits.left() < 2) {
      out.ran_dry = true;
      break;
    }
    const unsigned high = bits.bit();
    const unsigned kind = high << 1 | bits.bit();
    const uint64_t kind_bits = kind == 1 ? length : kind == 2 ? zop::kJumpPositionBits : 0;
    if (bits.left() < kind_bits) {
      out.ran_dry = true;
      break;
    }
    switch (kind) {
      case 0:
        for (uint64_t i = 0; i < length; ++i) out.new_bytes.push_back(old_byte());
        break;
      case 1:
        for (uint64_t i = 0; i < length; ++i) {
          const uint8_t kept = old_byte();
          out.new_bytes.push_back(bits.bit() ? kept : literal_byte(0xFF));
        }
        break;
      case 2:
        out.old_position = bits.number(zop::kJumpPositionBits);
        for (uint64_t i = 0; i < length; ++i) out.new_bytes.push_back(old_byte());
        break;
      default:
        for (uint64_t i = 0; i < length; ++i) out.new_bytes.push_back(literal_byte(0));
        break;
    }
  }
  return out;
}

}  // namespace test_support
