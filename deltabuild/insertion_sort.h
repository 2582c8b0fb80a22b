// A stable sort for the short lists of a lookup or a block, which come
// nearly in order: no buffer is allocated, as std::stable_sort would, on
// paths that run once per byte or per block.
#pragma once

#include <cstddef>
#include <vector>

namespace deltabuild {

// Sorts `list` so that no element stands after one that `before` puts
// after it; equal elements keep their order.
template <class T, class Before>
void insertion_sort(std::vector<T>* list, Before before) {
  for (size_t i = 1; i < list->size(); ++i) {
    const T moving = (*list)[i];
    size_t k = i;
    for (; k > 0 && before(moving, (*list)[k - 1]); --k) (*list)[k] = (*list)[k - 1];
    (*list)[k] = moving;
  }
}

}  // namespace deltabuild
