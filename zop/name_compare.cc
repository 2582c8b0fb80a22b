/*
 * Compares two names byte by byte up to their terminators, folding ASCII case where asked.
 */
#include "zop/name_compare.h"

namespace zop {

namespace {

unsigned char fold_ascii(unsigned char c) { return c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - 32) : c; }

}  // namespace

bool same_name(const char* a, const char* b) {
  for (;; ++a, ++b) {
    const unsigned char x = fold_ascii(static_cast<unsigned char>(*a));
    if (x != fold_ascii(static_cast<unsigned char>(*b))) return false;
    // The bytes match here, so 0 means both names end together; "AB" against "ABC" has already
    // failed on 0 against 'C'.
    if (x == 0) return true;
  }
}

bool same_file_name(const char* a, const char* b) {
#ifdef _WIN32
  return same_name(a, b);
#else
  for (; *a == *b; ++a, ++b)
    if (*a == '\0') return true;
  return false;
#endif
}

}  // namespace zop
