/*
 * Builds a delta and the file it makes side by side. The block methods write the kind to the
 * control stream, append the block's bytes to new_bytes_ and count the block. Blocks taken from
 * OLD go through take_old, which moves the read position on; literal blocks leave it where it was.
 */
#include "tests/support/delta_maker.h"

#include <stdexcept>

namespace test_support {

// OLD is kept by reference and must outlive the maker.
DeltaMaker::DeltaMaker(const Bytes& old_bytes, uint16_t block_size) : old_bytes_(old_bytes) {
  delta_.block_size = block_size;
}

void DeltaMaker::take_old(size_t from, size_t length) {
  if (from + length > old_bytes_.size()) throw std::logic_error("a block reaches past the end of OLD");
  new_bytes_.insert(new_bytes_.end(), old_bytes_.begin() + from, old_bytes_.begin() + from + length);
  cursor_ = from + length;
  ++delta_.block_count;
}

void DeltaMaker::from_old(size_t length) {
  control_.write_kind(0);
  take_old(cursor_, length);
}

void DeltaMaker::from_old_replacing(size_t length, const std::vector<std::pair<size_t, uint8_t>>& replaced) {
  control_.write_kind(1);
  take_old(cursor_, length);
  auto next = replaced.begin();
  // One bit for each byte: 1 keeps OLD's, 0 takes a literal. A length of 4 with only place 1
  // replaced writes 1, 0, 1, 1.
  for (size_t j = 0; j < length; ++j) {
    const bool here = next != replaced.end() && next->first == j;
    control_.write_bit(here ? 0 : 1);
    if (!here) continue;
    new_bytes_[new_bytes_.size() - length + j] = next->second;
    delta_.literals.push_back(next->second);
    ++next;
  }
  // A place that is repeated, out of order or past the block is never matched, so `next` stops
  // there.
  if (next != replaced.end()) throw std::logic_error("replaced places out of order or outside the block");
}

void DeltaMaker::jump(uint32_t position, size_t length) {
  control_.write_kind(2);
  control_.write_position(position);
  take_old(position, length);
}

void DeltaMaker::from_literals(const Bytes& bytes) {
  control_.write_kind(3);
  new_bytes_.insert(new_bytes_.end(), bytes.begin(), bytes.end());
  delta_.literals.insert(delta_.literals.end(), bytes.begin(), bytes.end());
  ++delta_.block_count;
}

Delta DeltaMaker::delta() const {
  Delta delta = delta_;
  delta.control = control_.bytes();
  return delta;
}

}  // namespace test_support
