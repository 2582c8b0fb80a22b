// The control stream seen through a 64-bit window: the decoder takes a
// block's kind, a jump's position and up to 56 mask bits with one load
// instead of a call per bit. Bits keep the stream's order (bytes in stream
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

  // Starts at the stream's first bit.
  explicit ControlBitWindow(const ControlBitReader& stream)
      : bytes_(stream.control_bytes), byte_count_(stream.byte_count), end_(uint64_t{stream.byte_count} * 8) {}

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

 private:
  const uint8_t* bytes_;
  uint64_t byte_count_;
  uint64_t end_;
  uint64_t position_ = 0;
};

}  // namespace zop
