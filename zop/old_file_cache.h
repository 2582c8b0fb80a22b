// OLD as the decoder reads it: long runs in order, broken by jumps to any
// position. Runs are read through one window that is used again and again, so
// a long run costs large reads into memory the processor has at hand; the
// page a jump lands on goes to a direct-mapped cache of pages, so that a jump
// back to a place jumped to lately costs no read. A run that goes on from a
// jump target moves to the window, which grows with each read in order.
// Memory stays the same whatever the file's size.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "zop/copy_bytes.h"

namespace zop {

class OldFileCache {
 public:
  static constexpr size_t kPageSize = 4096;
  static constexpr size_t kWindowPages = 64;  // 256 KiB
  static constexpr size_t kSlots = 2048;      // 8 MiB of jump targets

  // Starts over on `file`, an unbuffered OLD stream, so that reads go
  // straight into the cache's memory.
  void open(FILE* file) {
    file_ = file;
    position_ = 0;
    window_first_page_ = 0;
    window_size_ = 0;
    window_pages_ = 0;
    next_page_in_order_ = 0;
    for (uint64_t& tag : tags_) tag = kNoPage;
  }

  void seek(uint32_t position) { position_ = position; }

  // Copies up to n bytes from the read position on; fewer at the end of OLD.
  size_t read(uint8_t* into, size_t n) {
    size_t done = 0;
    while (done < n) {
      const uint8_t* bytes = nullptr;
      const size_t available = bytes_at(&bytes);
      if (available == 0) break;  // the end of OLD
      const size_t step = available < n - done ? available : n - done;
      copy_bytes(into + done, bytes, step);
      done += step;
      position_ += step;
    }
    return done;
  }

 private:
  static constexpr uint64_t kNoPage = UINT64_MAX;

  // Where the bytes at the read position are, and how many follow there.
  size_t bytes_at(const uint8_t** bytes) {
    const uint64_t window_start = window_first_page_ * kPageSize;
    if (position_ >= window_start && position_ < window_start + window_size_) {
      *bytes = window_ + (position_ - window_start);
      return static_cast<size_t>(window_start + window_size_ - position_);
    }
    const uint64_t page = position_ / kPageSize;
    const size_t slot = page % kSlots;
    const size_t offset = position_ % kPageSize;
    if (tags_[slot] != page) {
      if (page == next_page_in_order_) return fill_window(page, bytes);
      tags_[slot] = page;
      valid_[slot] = read_at(page, pages_[slot], kPageSize);
      next_page_in_order_ = page + 1;
      window_pages_ = 0;
    }
    *bytes = pages_[slot] + offset;
    return valid_[slot] > offset ? valid_[slot] - offset : 0;
  }

  size_t fill_window(uint64_t page, const uint8_t** bytes) {
    window_pages_ = window_pages_ == 0 ? 2 : window_pages_ * 2;
    if (window_pages_ > kWindowPages) window_pages_ = kWindowPages;
    window_first_page_ = page;
    window_size_ = read_at(page, window_, window_pages_ * kPageSize);
    next_page_in_order_ = page + window_pages_;
    const size_t offset = position_ % kPageSize;
    *bytes = window_ + offset;
    return window_size_ > offset ? window_size_ - offset : 0;
  }

  size_t read_at(uint64_t page, uint8_t* into, size_t size) {
    if (fseek(file_, static_cast<long>(page * kPageSize), SEEK_SET) != 0) return 0;
    return fread(into, 1, size, file_);
  }

  FILE* file_ = nullptr;
  uint64_t position_ = 0;
  uint64_t window_first_page_ = 0;
  size_t window_size_ = 0;       // bytes in the window
  size_t window_pages_ = 0;      // size of the last window read, in pages
  uint64_t next_page_in_order_ = 0;
  uint8_t window_[kWindowPages * kPageSize] = {};
  uint64_t tags_[kSlots] = {};
  size_t valid_[kSlots] = {};
  uint8_t pages_[kSlots][kPageSize] = {};
};

}  // namespace zop
