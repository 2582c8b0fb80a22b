// The fields of a fuzz input, taken front to back. A field that runs past
// the end takes what is left (a number's missing bytes are zero), so every
// input means something. The seed maker lays its inputs out with the writer
// below, field for field in the same order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace fuzz {

class FuzzInput {
 public:
  FuzzInput(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  // A little-endian number of `width` bytes (at most 4).
  uint32_t number(size_t width) {
    uint32_t value = 0;
    for (size_t i = 0; i < width && at_ < size_; ++i) value |= static_cast<uint32_t>(data_[at_++]) << (8 * i);
    return value;
  }

  std::vector<uint8_t> bytes(size_t count) {
    const size_t taken = count < size_ - at_ ? count : size_ - at_;
    std::vector<uint8_t> out(data_ + at_, data_ + at_ + taken);
    at_ += taken;
    return out;
  }

  std::vector<uint8_t> rest() { return bytes(size_ - at_); }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

class FuzzInputWriter {
 public:
  void number(uint32_t value, size_t width) {
    for (size_t i = 0; i < width; ++i) out_.push_back(static_cast<uint8_t>(value >> (8 * i)));
  }
  void bytes(const std::vector<uint8_t>& more) { out_.insert(out_.end(), more.begin(), more.end()); }
  const std::vector<uint8_t>& input() const { return out_; }

 private:
  std::vector<uint8_t> out_;
};

}  // namespace fuzz
