// The control stream seen through a 64-bit window: the decoder takes a
// block's kind, a jump's position and up to 56 mask bits with one load
// instead of a call per bit. Bits keep the reader's order (bytes in stream
// order, within a byte bit 0 first), so the window's bit 0 is the next bit.
// Nothing is read outside the stream: beyond its end the window holds
// zeros, and the decoder asks left() before it takes bits.
#pragma once

#include <cstdint>
#include <cstring>

#include "zop/control_bit_reader.h"

namespace zop {

class ControlBitWindow {
 public:
  // Bits the window always holds from its position on.
  static constexpr unsigned kWidth = 56;

  // Starts where `reader` stands.
  explicit ControlBitWindow(const ControlBitReader& reader)
      : bytes_(reader.control_bytes), byte_count_(reader.byte_count), end_(uint64_t{reader.byte_count} * 8) {
    position_ = reader.dry ? end_ : static_cast<uint64_t>(reader.byte_index * 8 + reader.bit_position);
  }

  uint64_t left() const { return end_ - position_; }

  // The next kWidth bits or more, the next bit as bit 0.
  __attribute__((always_inline)) uint64_t peek() const { return bits_at(position_); }

  // The same from any position up to the stream's end.
  __attribute__((always_inline)) uint64_t bits_at(uint64_t position) const {
    const uint64_t first = position >> 3;
    uint64_t word = 0;
    if (first + 8 <= byte_count_) {
      memcpy(&word, bytes_ + first, 8);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
      word = __builtin_bswap64(word);
#endif
    } else {
      for (uint64_t i = first; i < byte_count_; ++i) word |= uint64_t{bytes_[i]} << (8 * (i - first));
    }
    return word >> (position & 7);
  }

  void skip(uint64_t bits) { position_ += bits; }
  uint64_t position() const { return position_; }

  // Leaves `reader` as if it had handed out the bits taken here one by one;
  // dry when the decoder wanted bits that the stream does not have.
  void hand_back(ControlBitReader& reader, bool dry) const {
    if (dry) {
      reader.dry = true;
      reader.byte_index = byte_count_;
      reader.current_byte = 0;
      reader.bit_position = 8;
    } else if (position_ > 0) {
      reader.byte_index = static_cast<int64_t>((position_ - 1) / 8);
      reader.bit_position = static_cast<uint8_t>(position_ - static_cast<uint64_t>(reader.byte_index) * 8);
      reader.current_byte = bytes_[reader.byte_index];
    }
  }

 private:
  const uint8_t* bytes_;
  uint64_t byte_count_;
  uint64_t end_;
  uint64_t position_;
};

}  // namespace zop
