#include "zop/name_compare.h"

namespace zop {

namespace {

#ifdef _WIN32
unsigned char fold_case(unsigned char c) { return c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - 32) : c; }
#else
unsigned char fold_case(unsigned char c) { return c; }
#endif

}  // namespace

bool same_name(const char* a, const char* b) {
  for (;; ++a, ++b) {
    const unsigned char x = fold_case(static_cast<unsigned char>(*a));
    if (x != fold_case(static_cast<unsigned char>(*b))) return false;
    if (x == 0) return true;
  }
}

}  // namespace zop
