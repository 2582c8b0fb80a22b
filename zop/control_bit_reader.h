// The control stream of one module, descrambled and in memory, handed out bit
// by bit: bytes in stream order, within a byte bit 0 first. A read past the
// last byte yields 0 and leaves the reader dry; the decoder tests that state
// and stops, so nothing is ever read outside the stream.
#pragma once

#include <cstdint>

namespace zop {

struct ControlBitReader {
  int64_t byte_index = -1;  // index of current_byte; -1 before the first bit
  uint8_t current_byte = 0;
  uint8_t bit_position = 8;  // next bit of current_byte; 8 when it is used up
  uint32_t byte_count = 0;
  const uint8_t* control_bytes = nullptr;  // borrowed, already descrambled
  bool dry = false;

  ControlBitReader(const uint8_t* bytes, uint32_t count) : byte_count(count), control_bytes(bytes) {}

  void next_byte() {
    ++byte_index;
    if (byte_index >= static_cast<int64_t>(byte_count)) {
      dry = true;
      current_byte = 0;
    } else {
      current_byte = control_bytes[byte_index];
    }
    bit_position = 0;
  }

  int read_bit() {
    if (bit_position > 7) next_byte();
    return (current_byte >> bit_position++) & 1;
  }

  // The next eight bits, the first of them as bit 0; not aligned to bytes.
  uint8_t read_byte() {
    uint8_t value = 0;
    for (int n = 0; n < 8; ++n) value |= static_cast<uint8_t>(read_bit() << n);
    return value;
  }

  void read_bytes(uint8_t* destination, int16_t count) {
    for (int16_t i = 0; i < count; ++i) destination[i] = read_byte();
  }
};

}  // namespace zop
