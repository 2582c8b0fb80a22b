#include "zop/crc32_folding.h"

#if defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace zop {

#if defined(__x86_64__)

namespace {

// Powers of x modulo the bit-reflected CRC-32 polynomial that fold 512, then
// 128, then 64 bits ahead, and the polynomial with its Barrett constant.
alignas(16) const uint64_t kFold512[2] = {0x0154442bd4, 0x01c6e41596};
alignas(16) const uint64_t kFold128[2] = {0x01751997d0, 0x00ccaa009e};
alignas(16) const uint64_t kFold64[2] = {0x0163cd6124, 0x0000000000};
alignas(16) const uint64_t kBarrett[2] = {0x01db710641, 0x01f7011641};
// The same for each 128-bit lane of a 512-bit register; folding 2048 bits
// ahead serves four such registers side by side.
alignas(64) const uint64_t kFold2048Wide[8] = {0x011542778a, 0x01322d1430, 0x011542778a, 0x01322d1430,
                                               0x011542778a, 0x01322d1430, 0x011542778a, 0x01322d1430};
alignas(64) const uint64_t kFold512Wide[8] = {0x0154442bd4, 0x01c6e41596, 0x0154442bd4, 0x01c6e41596,
                                              0x0154442bd4, 0x01c6e41596, 0x0154442bd4, 0x01c6e41596};

}  // namespace

// Whether the processor and the system offer 512-bit carry-less multiplies.
bool crc32_wide_fold_available() {
  unsigned eax, ebx, ecx, edx;
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx) || !(ecx & bit_OSXSAVE)) return false;
  if (!__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) || !(ebx & bit_AVX512F) || !(ecx & bit_VPCLMULQDQ))
    return false;
  unsigned low, high;
  __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
  constexpr unsigned kSavedState = 0xE6;  // SSE, AVX, opmask and both halves of the 512-bit registers
  return (low & kSavedState) == kSavedState;
}

namespace {

__attribute__((target("avx512f,vpclmulqdq"))) inline __m512i fold_wide(__m512i value, __m512i constants,
                                                                       __m512i next) {
  const __m512i low = _mm512_clmulepi64_epi128(value, constants, 0x00);
  const __m512i high = _mm512_clmulepi64_epi128(value, constants, 0x11);
  return _mm512_ternarylogic_epi64(low, high, next, 0x96);  // low ^ high ^ next
}

// Folds 256 bytes per step while at least 256 are left, into four 512-bit
// registers, then those into one, whose 64 bytes go to `folded` as the four
// 128-bit values the narrow loop goes on with. `size` is at least 256.
__attribute__((target("avx512f,vpclmulqdq"))) void fold_wide_blocks(const uint8_t*& p, size_t& size,
                                                                    uint32_t state, uint8_t folded[64]) {
  const __m512i initial = _mm512_zextsi128_si512(_mm_cvtsi32_si128(static_cast<int>(state)));
  __m512i z0 = _mm512_xor_si512(_mm512_loadu_si512(p), initial);
  __m512i z1 = _mm512_loadu_si512(p + 64), z2 = _mm512_loadu_si512(p + 128), z3 = _mm512_loadu_si512(p + 192);
  p += 256;
  size -= 256;
  __m512i k = _mm512_load_si512(kFold2048Wide);
  for (; size >= 256; p += 256, size -= 256) {
    z0 = fold_wide(z0, k, _mm512_loadu_si512(p));
    z1 = fold_wide(z1, k, _mm512_loadu_si512(p + 64));
    z2 = fold_wide(z2, k, _mm512_loadu_si512(p + 128));
    z3 = fold_wide(z3, k, _mm512_loadu_si512(p + 192));
  }
  k = _mm512_load_si512(kFold512Wide);
  z0 = fold_wide(z0, k, z1);
  z0 = fold_wide(z0, k, z2);
  z0 = fold_wide(z0, k, z3);
  _mm512_storeu_si512(folded, z0);
}

__attribute__((target("pclmul,sse4.1"))) inline __m128i fold(__m128i value, __m128i constants, __m128i next) {
  const __m128i low = _mm_clmulepi64_si128(value, constants, 0x00);
  const __m128i high = _mm_clmulepi64_si128(value, constants, 0x11);
  return _mm_xor_si128(_mm_xor_si128(high, low), next);
}

__attribute__((target("pclmul,sse4.1"))) inline __m128i load(const uint8_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

}  // namespace

bool crc32_fold_available() {
  static const bool available = [] {
    unsigned eax, ebx, ecx, edx;
    return __get_cpuid(1, &eax, &ebx, &ecx, &edx) && (ecx & bit_PCLMUL) && (ecx & bit_SSE4_1);
  }();
  return available;
}

uint32_t crc32_fold(const uint8_t* p, size_t size, uint32_t state) {
  static const bool wide = crc32_wide_fold_available();
  return crc32_fold_using(p, size, state, wide);
}

__attribute__((target("pclmul,sse4.1"))) uint32_t crc32_fold_using(const uint8_t* p, size_t size, uint32_t state,
                                                                   bool wide) {
  __m128i x1, x2, x3, x4;
  if (wide && size >= 256) {
    alignas(64) uint8_t folded[64];
    fold_wide_blocks(p, size, state, folded);
    x1 = load(folded), x2 = load(folded + 16), x3 = load(folded + 32), x4 = load(folded + 48);
  } else {
    x1 = _mm_xor_si128(load(p), _mm_cvtsi32_si128(static_cast<int>(state)));
    x2 = load(p + 16), x3 = load(p + 32), x4 = load(p + 48);
    p += 64;
    size -= 64;
  }

  __m128i k = _mm_load_si128(reinterpret_cast<const __m128i*>(kFold512));
  for (; size >= 64; p += 64, size -= 64) {
    x1 = fold(x1, k, load(p));
    x2 = fold(x2, k, load(p + 16));
    x3 = fold(x3, k, load(p + 32));
    x4 = fold(x4, k, load(p + 48));
  }

  k = _mm_load_si128(reinterpret_cast<const __m128i*>(kFold128));
  x1 = fold(x1, k, x2);
  x1 = fold(x1, k, x3);
  x1 = fold(x1, k, x4);
  for (; size >= 16; p += 16, size -= 16) x1 = fold(x1, k, load(p));

  // 128 bits to 64.
  const __m128i low32 = _mm_setr_epi32(~0, 0, ~0, 0);
  __m128i x2b = _mm_clmulepi64_si128(x1, k, 0x10);
  x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), x2b);
  k = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(kFold64));
  x2b = _mm_srli_si128(x1, 4);
  x1 = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x1, low32), k, 0x00), x2b);

  // Barrett reduction to 32 bits.
  k = _mm_load_si128(reinterpret_cast<const __m128i*>(kBarrett));
  __m128i t = _mm_clmulepi64_si128(_mm_and_si128(x1, low32), k, 0x10);
  t = _mm_clmulepi64_si128(_mm_and_si128(t, low32), k, 0x00);
  x1 = _mm_xor_si128(x1, t);
  return static_cast<uint32_t>(_mm_extract_epi32(x1, 1));
}

#else

bool crc32_fold_available() { return false; }
uint32_t crc32_fold(const uint8_t*, size_t, uint32_t state) { return state; }
uint32_t crc32_fold_using(const uint8_t*, size_t, uint32_t state, bool) { return state; }
bool crc32_wide_fold_available() { return false; }

#endif

}  // namespace zop
