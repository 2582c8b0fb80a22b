// An array of plain values large enough that reads at random places in it
// wait on the processor's look-up of pages: its memory comes in the
// system's large pages where it has them. Not zeroed: it holds what is
// written to it.
#pragma once

#include <cstddef>
#include <new>
#include <utility>

#include "platform/builder/builder_services.h"

namespace deltabuild {

template <class T>
class LargeArray {
 public:
  LargeArray() = default;
  explicit LargeArray(size_t size)
      : data_(static_cast<T*>(platform::allocate_large(size * sizeof(T)))), size_(size) {
    if (!data_) throw std::bad_alloc();
  }
  ~LargeArray() { platform::free_large(data_, size_ * sizeof(T)); }
  LargeArray(LargeArray&& other) noexcept
      : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}
  LargeArray& operator=(LargeArray&& other) noexcept {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    return *this;
  }
  LargeArray(const LargeArray&) = delete;
  LargeArray& operator=(const LargeArray&) = delete;

  T* data() { return data_; }
  const T* data() const { return data_; }
  size_t size() const { return size_; }
  T& operator[](size_t i) { return data_[i]; }
  const T& operator[](size_t i) const { return data_[i]; }
  T* begin() { return data_; }
  T* end() { return data_ + size_; }
  const T* begin() const { return data_; }
  const T* end() const { return data_ + size_; }

 private:
  T* data_ = nullptr;
  size_t size_ = 0;
};

}  // namespace deltabuild
