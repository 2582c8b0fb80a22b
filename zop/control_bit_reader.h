// The control stream of one module, descrambled and in memory, as the
// decoder is handed it. Its bits are taken in stream order, within a byte
// bit 0 first, through zop/control_bit_window.h.
#pragma once

#include <cstdint>

namespace zop {

struct ControlBitReader {
  uint32_t byte_count = 0;
  const uint8_t* control_bytes = nullptr;  // borrowed, already descrambled

  ControlBitReader(const uint8_t* bytes, uint32_t count) : byte_count(count), control_bytes(bytes) {}
};

}  // namespace zop
