#include "deltabuild/segment_store.h"

#include <algorithm>

namespace deltabuild {

namespace {
constexpr uint32_t kWideMark = 0xFF;  // in a slot's length byte: see the page's wide list
constexpr uint32_t kMaxOffset = 0xFFFF;
constexpr uint32_t kMaxNarrowOld = (1u << 24) - 1;
}  // namespace

// A page holds stretches whose starts lie within 64 KiB of its first one:
// a start is kept as the distance from there, OLD's place and the length in
// one word. The few that do not fit (a place beyond 16 MiB, 255 bytes or
// longer) are kept whole beside the slots.
struct SegmentStore::Page {
  static constexpr uint32_t kSlots = 4096;
  size_t first_index = 0;
  uint32_t base = 0;  // new_start of the first slot
  uint32_t count = 0;
  std::vector<std::pair<uint32_t, MatchSegment>> wide;  // by slot
  uint16_t offset[kSlots];
  uint32_t packed[kSlots];  // old_start << 8 | length, or kWideMark
};

SegmentStore::SegmentStore(const std::vector<MatchSegment>& sorted) {
  for (const MatchSegment& m : sorted) push_back(m);
}

SegmentStore::SegmentStore() = default;
SegmentStore::SegmentStore(SegmentStore&&) noexcept = default;
SegmentStore& SegmentStore::operator=(SegmentStore&&) noexcept = default;
SegmentStore::~SegmentStore() = default;

void SegmentStore::push_back(const MatchSegment& m) {
  if (pages_.empty() || pages_.back()->count == Page::kSlots || m.new_start - pages_.back()->base > kMaxOffset) {
    pages_.push_back(std::make_unique<Page>());
    pages_.back()->first_index = size_;
    pages_.back()->base = m.new_start;
  }
  Page& page = *pages_.back();
  const uint32_t slot = page.count++;
  page.offset[slot] = static_cast<uint16_t>(m.new_start - page.base);
  if (m.old_start <= kMaxNarrowOld && m.length < kWideMark) {
    page.packed[slot] = m.old_start << 8 | m.length;
  } else {
    page.packed[slot] = kWideMark;
    page.wide.push_back({slot, m});
  }
  ++size_;
}

void SegmentStore::append(SegmentStore&& later) {
  for (auto& page : later.pages_) {
    page->first_index += size_;
    pages_.push_back(std::move(page));
  }
  size_ += later.size_;
  later.pages_.clear();
  later.size_ = 0;
}

SegmentStore::Cursor SegmentStore::cursor_at(size_t index) const {
  Cursor cursor;
  cursor.store_ = this;
  cursor.index_ = std::min(index, size_);
  if (cursor.index_ == size_) {
    cursor.page_ = pages_.size();
    return cursor;
  }
  const auto after = std::upper_bound(pages_.begin(), pages_.end(), cursor.index_,
                                      [](size_t at, const std::unique_ptr<Page>& p) { return at < p->first_index; });
  cursor.page_ = static_cast<size_t>(after - pages_.begin()) - 1;
  cursor.slot_ = static_cast<uint32_t>(cursor.index_ - pages_[cursor.page_]->first_index);
  cursor.load();
  return cursor;
}

void SegmentStore::Cursor::next() {
  if (++index_ == store_->size_) return;
  if (++slot_ == store_->pages_[page_]->count) {
    ++page_;
    slot_ = 0;
  }
  load();
}

void SegmentStore::Cursor::load() {
  const Page& page = *store_->pages_[page_];
  const uint32_t packed = page.packed[slot_];
  if ((packed & 0xFF) != kWideMark) {
    current_ = {page.base + page.offset[slot_], packed >> 8, packed & 0xFF};
    return;
  }
  const auto wide = std::lower_bound(page.wide.begin(), page.wide.end(), slot_,
                                     [](const std::pair<uint32_t, MatchSegment>& w, uint32_t at) { return w.first < at; });
  current_ = wide->second;
}

}  // namespace deltabuild
