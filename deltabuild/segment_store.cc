/*
 * Packs stretches into pages of fixed slots and reads them back through cursors. Adding fills the
 * last page and opens another when the slots run out or a start lies too far from the page's base;
 * appending moves whole pages over without unpacking them. Each page's first index and the running
 * furthest end let a cursor be placed by binary search.
 */
#include "deltabuild/segment_store.h"

#include <algorithm>

namespace deltabuild {

namespace {
constexpr uint32_t kMaxOffset = 0xFFFF;
constexpr uint32_t kMaxNarrowOld = (1u << 24) - 1;
}  // namespace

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
    // Starts from the furthest end so far, so reach_ never falls from page to page and can be
    // searched by halves.
    reach_.push_back(reach_.empty() ? 0 : reach_.back());
  }
  Page& page = *pages_.back();
  reach_.back() = std::max(reach_.back(), uint64_t{m.new_start} + m.length);
  const uint32_t slot = page.count++;
  page.offset[slot] = static_cast<uint16_t>(m.new_start - page.base);
  // A length of 255 must go to the wide list too, as its byte would read as the mark. Old start
  // 0x1234 with length 7 packs to 0x123407.
  if (m.old_start <= kMaxNarrowOld && m.length < kWideMark) {
    page.packed[slot] = m.old_start << 8 | m.length;
  } else {
    page.packed[slot] = kWideMark;
    // Slots are added in rising order, which keeps the list sorted for the search in wide_at().
    page.wide.push_back({slot, m});
  }
  ++size_;
}

void SegmentStore::append(SegmentStore&& later) {
  const uint64_t reach_before = reach_.empty() ? 0 : reach_.back();
  for (size_t p = 0; p < later.pages_.size(); ++p) {
    later.pages_[p]->first_index += size_;
    // A long stretch here may end beyond `later`'s first pages, whose reach counted only their own
    // store.
    reach_.push_back(std::max(reach_before, later.reach_[p]));
    pages_.push_back(std::move(later.pages_[p]));
  }
  size_ += later.size_;
  later.pages_.clear();
  later.reach_.clear();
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
  // Pages joined by append() may be partly filled, so the page is searched for, not divided out.
  // With pages starting at 0 and 4096, index 5000 gives page 1, slot 904.
  const auto after = std::upper_bound(pages_.begin(), pages_.end(), cursor.index_,
                                      [](size_t at, const std::unique_ptr<Page>& p) { return at < p->first_index; });
  cursor.page_ = static_cast<size_t>(after - pages_.begin()) - 1;
  cursor.slot_ = static_cast<uint32_t>(cursor.index_ - pages_[cursor.page_]->first_index);
  cursor.load();
  return cursor;
}

SegmentStore::Cursor SegmentStore::first_reaching_beyond(uint64_t position) const {
  const size_t page = static_cast<size_t>(std::upper_bound(reach_.begin(), reach_.end(), position) - reach_.begin());
  if (page == pages_.size()) return cursor_at(size_);
  // The pages before reach no further than `position`: only this page's
  // stretches decide where.
  Cursor cursor = cursor_at(pages_[page]->first_index);
  for (uint64_t reach = 0; !cursor.at_end(); cursor.next()) {
    reach = std::max(reach, uint64_t{cursor->new_start} + cursor->length);
    if (reach > position) break;
  }
  return cursor;
}

const MatchSegment& SegmentStore::Page::wide_at(uint32_t slot) const {
  // The slot must carry kWideMark: only then is its entry sure to be found.
  const auto at = std::lower_bound(wide.begin(), wide.end(), slot,
                                   [](const std::pair<uint32_t, MatchSegment>& w, uint32_t s) { return w.first < s; });
  return at->second;
}

}  // namespace deltabuild
