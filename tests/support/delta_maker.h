// Writes a delta block by block together with the NEW file that it makes, so
// that a test says which kind each block is and gets both. NEW is put
// together from OLD directly, never by decoding the delta.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "tests/support/test_patch.h"

namespace test_support {

class DeltaMaker {
 public:
  DeltaMaker(const Bytes& old_bytes, uint16_t block_size);

  // Each adds one block of `length` bytes: the block size, or less for the
  // last block.
  void from_old(size_t length);  // OLD at its read position
  // OLD at its read position with the bytes at some places in the block
  // replaced by literals: (place, new byte), in order of place.
  void from_old_replacing(size_t length, const std::vector<std::pair<size_t, uint8_t>>& replaced);
  void jump(uint32_t position, size_t length);  // OLD from `position` on
  void from_literals(const Bytes& bytes);

  size_t old_position() const { return cursor_; }
  const Bytes& new_bytes() const { return new_bytes_; }
  Delta delta() const;

 private:
  void take_old(size_t from, size_t length);

  const Bytes& old_bytes_;
  ControlStreamBuilder control_;
  Delta delta_;
  Bytes new_bytes_;
  size_t cursor_ = 0;
};

}  // namespace test_support
