// A second decoder, slow and plain, read straight off the format's rules, to
// check the patch program's decoder against. It keeps every bit position and
// byte position as a plain index and looks at each byte on its own, so that
// nothing it does depends on the fast decoder's streams and buffers.
//
// The rules, block by block while fewer than block_count blocks are done:
// - a tick before the block when its index is a multiple of the interval,
//   (block_count - 1) / ticks, or 1 when that is 0;
// - its length is block_size, or what NEW still lacks when that is less; a
//   length above 256 ends decoding;
// - two control bits give the kind, the first read the high one; bits come
//   from each control byte bit 0 first; a stream that runs dry ends decoding,
//   and a block whose control data runs dry is not written;
// - kind 0: OLD from its read position; kind 1: the same, then one bit per
//   byte, 0 taking the next literal byte (0xFF when the literals are used
//   up); kind 2: a 24-bit position, lowest bit first, where OLD is then
//   read; kind 3: the next literal bytes;
// - a byte OLD or the literal area cannot give is 0.
#pragma once

#include <cstdint>
#include <vector>

namespace fuzz {

struct PlainDecoding {
  std::vector<uint8_t> new_bytes;
  std::vector<uint32_t> ticks;  // the block index of each tick
};

class PlainDecoder {
 public:
  PlainDecoder(const std::vector<uint8_t>& old_bytes, const std::vector<uint8_t>& literals,
               const std::vector<uint8_t>& control)
      : old_(old_bytes), literals_(literals), control_(control) {}

  PlainDecoding decode(uint32_t block_size, uint32_t new_size, uint32_t block_count, uint32_t ticks) {
    PlainDecoding out;
    uint64_t interval = ticks == 0 ? 0 : (block_count - 1u) / ticks;
    if (interval == 0) interval = 1;
    for (uint64_t block = 0; block < block_count; ++block) {
      if (block % interval == 0) out.ticks.push_back(static_cast<uint32_t>(block));
      const uint64_t lacking = new_size - out.new_bytes.size();
      const uint64_t length = block_size < lacking ? block_size : lacking;
      if (length > 256) break;
      bool dry = false;
      const unsigned high = bit(&dry), low = bit(&dry);
      if (dry) break;
      std::vector<uint8_t> bytes;
      switch (high * 2 + low) {
        case 0:
          for (uint64_t i = 0; i < length; ++i) bytes.push_back(old_byte());
          break;
        case 1:
          for (uint64_t i = 0; i < length; ++i) bytes.push_back(old_byte());
          for (uint64_t i = 0; i < length && !dry; ++i)
            if (bit(&dry) == 0 && !dry) bytes[i] = single_literal();
          break;
        case 2: {
          uint64_t position = 0;
          for (int i = 0; i < 24; ++i) position |= static_cast<uint64_t>(bit(&dry)) << i;
          old_position_ = position;
          for (uint64_t i = 0; i < length; ++i) bytes.push_back(old_byte());
          break;
        }
        case 3:
          for (uint64_t i = 0; i < length; ++i) bytes.push_back(literal_byte());
          break;
      }
      if (dry) break;
      out.new_bytes.insert(out.new_bytes.end(), bytes.begin(), bytes.end());
    }
    return out;
  }

 private:
  unsigned bit(bool* dry) {
    if (next_bit_ >= control_.size() * 8) {
      *dry = true;
      return 0;
    }
    const unsigned value = control_[next_bit_ / 8] >> (next_bit_ % 8) & 1;
    ++next_bit_;
    return value;
  }

  uint8_t old_byte() { return old_position_ < old_.size() ? old_[old_position_++] : 0; }
  uint8_t literal_byte() { return next_literal_ < literals_.size() ? literals_[next_literal_++] : 0; }
  uint8_t single_literal() { return next_literal_ < literals_.size() ? literals_[next_literal_++] : 0xFF; }

  const std::vector<uint8_t>& old_;
  const std::vector<uint8_t>& literals_;
  const std::vector<uint8_t>& control_;
  uint64_t next_bit_ = 0;
  uint64_t old_position_ = 0;
  uint64_t next_literal_ = 0;
};

}  // namespace fuzz
