// The stretches where NEW agrees exactly with OLD, held compactly: a builder
// finds close to one per byte of NEW, nearly all a few bytes long and close
// behind the one before, so each is kept in 6 bytes instead of 12.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <utility>
#include <vector>

namespace deltabuild {

struct MatchSegment {
  uint32_t new_start;
  uint32_t old_start;
  uint32_t length;
};

// Stretches in the order they were added, which is by new_start.
class SegmentStore {
 public:
  SegmentStore();
  explicit SegmentStore(const std::vector<MatchSegment>& sorted);
  SegmentStore(SegmentStore&&) noexcept;
  SegmentStore& operator=(SegmentStore&&) noexcept;
  ~SegmentStore();

  // `m.new_start` is at least the last one's.
  void push_back(const MatchSegment& m);
  // Takes all of `later`'s stretches, which start at or after the last one here.
  void append(SegmentStore&& later);

  size_t size() const { return size_; }

  // Reads the stretches in order from any place.
  class Cursor {
   public:
    bool at_end() const { return index_ == store_->size_; }
    size_t index() const { return index_; }
    const MatchSegment& operator*() const { return current_; }
    const MatchSegment* operator->() const { return &current_; }
    void next() {
      if (++index_ == store_->size_) return;
      if (++slot_ == store_->pages_[page_]->count) {
        ++page_;
        slot_ = 0;
      }
      load();
    }

   private:
    friend class SegmentStore;
    void load() {
      const Page& page = *store_->pages_[page_];
      const uint32_t packed = page.packed[slot_];
      if ((packed & 0xFF) != kWideMark) {
        current_ = {page.base + page.offset[slot_], packed >> 8, packed & 0xFF};
      } else {
        current_ = page.wide_at(slot_);
      }
    }
    const SegmentStore* store_ = nullptr;
    size_t page_ = 0;
    uint32_t slot_ = 0;
    size_t index_ = 0;
    MatchSegment current_{0, 0, 0};
  };
  Cursor cursor_at(size_t index) const;
  // The first stretch that ends beyond `position` or follows one that does:
  // no stretch before it reaches past `position`.
  Cursor first_reaching_beyond(uint64_t position) const;

  // For reading the whole in a loop or with the standard algorithms.
  class const_iterator {
   public:
    using iterator_category = std::input_iterator_tag;
    using value_type = MatchSegment;
    using difference_type = std::ptrdiff_t;
    using pointer = const MatchSegment*;
    using reference = const MatchSegment&;
    explicit const_iterator(Cursor cursor) : cursor_(cursor) {}
    reference operator*() const { return *cursor_; }
    pointer operator->() const { return &*cursor_; }
    const_iterator& operator++() {
      cursor_.next();
      return *this;
    }
    bool operator==(const const_iterator& other) const { return cursor_.index() == other.cursor_.index(); }
    bool operator!=(const const_iterator& other) const { return !(*this == other); }

   private:
    Cursor cursor_;
  };
  const_iterator begin() const { return const_iterator(cursor_at(0)); }
  const_iterator end() const { return const_iterator(cursor_at(size_)); }

 private:
  static constexpr uint32_t kWideMark = 0xFF;  // in a slot's length byte: see the page's wide list

  // A page holds stretches whose starts lie within 64 KiB of its first one:
  // a start is kept as the distance from there, OLD's place and the length
  // in one word. The few that do not fit (a place beyond 16 MiB, 255 bytes
  // or longer) are kept whole beside the slots.
  struct Page {
    static constexpr uint32_t kSlots = 4096;
    size_t first_index = 0;
    uint32_t base = 0;  // new_start of the first slot
    uint32_t count = 0;
    std::vector<std::pair<uint32_t, MatchSegment>> wide;  // by slot
    uint16_t offset[kSlots];
    uint32_t packed[kSlots];  // old_start << 8 | length, or kWideMark
    const MatchSegment& wide_at(uint32_t slot) const;
  };

  std::vector<std::unique_ptr<Page>> pages_;
  // reach_[p]: the furthest end in NEW of the stretches in pages 0 to p.
  std::vector<uint64_t> reach_;
  size_t size_ = 0;
};

}  // namespace deltabuild
