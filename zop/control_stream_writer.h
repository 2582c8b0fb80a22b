// Packs control bits the way the decoder takes them: bytes in stream order,
// within a byte bit 0 first. A byte value is written as its next eight bits,
// bit 0 first, wherever the stream stands. The builder's side of the
// format, like archive_writer: never part of the stub.
#pragma once

#include <cstdint>
#include <vector>

#include "zop/archive_format.h"

namespace zop {

class ControlStreamWriter {
 public:
  void write_bit(int bit) {
    if (bit_count_ % 8 == 0) bytes_.push_back(0);
    if (bit) bytes_.back() = static_cast<uint8_t>(bytes_.back() | 1u << (bit_count_ % 8));
    ++bit_count_;
  }

  // The decoder reads a kind's high bit first, unlike the bits of a byte.
  void write_kind(int kind) {
    write_bit((kind >> 1) & 1);
    write_bit(kind & 1);
  }

  void write_byte(uint8_t value) {
    for (int n = 0; n < 8; ++n) write_bit((value >> n) & 1);
  }

  // A kind-2 position, least significant bit first.
  void write_position(uint32_t position) {
    for (unsigned n = 0; n < kJumpPositionBits; ++n) write_bit((position >> n) & 1);
  }

  uint64_t bit_count() const { return bit_count_; }
  const std::vector<uint8_t>& bytes() const { return bytes_; }
  std::vector<uint8_t> take_bytes() { return std::move(bytes_); }

 private:
  std::vector<uint8_t> bytes_;
  uint64_t bit_count_ = 0;
};

}  // namespace zop
