#include "zop/crc32.h"

#include <cstdio>

#include "platform/patch/files.h"
#include "platform/threads.h"
#include "zop/crc32_folding.h"

namespace zop {

namespace {

constexpr uint32_t kPolynomial = 0xEDB88320u;
constexpr int kSlices = 8;
// Below this, folding costs more than it saves.
constexpr size_t kFoldMinimum = 256;

// t[0] is the standard byte table; t[k][n] is the state after n and k zero
// bytes, which lets the bulk loop take eight bytes per step. Filled when the
// program starts rather than stored: 8 KiB of the patch program's file.
struct CrcTables {
  uint32_t t[kSlices][256];
  CrcTables() {
    for (uint32_t n = 0; n < 256; ++n) {
      uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ kPolynomial : c >> 1;
      t[0][n] = c;
    }
    for (uint32_t n = 0; n < 256; ++n)
      for (int k = 1; k < kSlices; ++k) t[k][n] = (t[k - 1][n] >> 8) ^ t[0][t[k - 1][n] & 0xFF];
  }
};

// On first use, so that a sum taken while other objects are built finds
// the tables ready.
const CrcTables& tables() {
  static const CrcTables filled;
  return filled;
}

// The read buffers of crc32_of_stream, one for each half of a large file.
// A sum is read into a buffer rather than mapped: a read copies each page
// once, where a mapping first has to map each page into the process, which
// costs more than the copy on machines whose page tables are virtualized.
constexpr size_t kReadPiece = 256 * 1024;
unsigned char first_buffer[kReadPiece];
unsigned char second_buffer[kReadPiece];

}  // namespace

uint32_t crc32_update(int c, uint32_t r) {
  const uint32_t index = (r ^ static_cast<uint32_t>(c) ^ 0xFFu) & 0xFFu;
  return (r >> 8) ^ tables().t[0][index] ^ 0xFF000000u;
}

uint32_t crc32_update_bytes(const void* data, size_t size, uint32_t running) {
  const unsigned char* p = static_cast<const unsigned char*>(data);
  const CrcTables& kTables = tables();
  uint32_t s = ~running;  // the conventional, inverted state
  if (size >= kFoldMinimum && crc32_fold_available()) {
    const size_t folded = size & ~static_cast<size_t>(15);
    s = crc32_fold(p, folded, s);
    p += folded;
    size -= folded;
  }
  while (size >= kSlices) {
    const uint32_t lo = s ^ (p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24);
    const uint32_t hi = p[4] | p[5] << 8 | p[6] << 16 | static_cast<uint32_t>(p[7]) << 24;
    s = kTables.t[7][lo & 0xFF] ^ kTables.t[6][(lo >> 8) & 0xFF] ^ kTables.t[5][(lo >> 16) & 0xFF] ^
        kTables.t[4][lo >> 24] ^ kTables.t[3][hi & 0xFF] ^ kTables.t[2][(hi >> 8) & 0xFF] ^
        kTables.t[1][(hi >> 16) & 0xFF] ^ kTables.t[0][hi >> 24];
    p += kSlices;
    size -= kSlices;
  }
  while (size--) s = kTables.t[0][(s ^ *p++) & 0xFF] ^ (s >> 8);
  return ~s;
}

uint32_t crc32_of_string(const char* text) {
  uint32_t r = 0;
  while (*text) r = crc32_update(*text++, r);
  return r;
}

namespace {

// A stretch of a file summed by reads into a buffer of its own. A read that
// ends early (the file cut short meanwhile, or a read error) ends the sum.
struct ReadSum {
  FILE* stream;
  unsigned char* buffer;
  uint64_t from;
  uint64_t size;
  uint64_t done = 0;
  uint32_t running = 0;
};

// From this size on, the two halves of a file are summed on two threads.
constexpr uint64_t kSideBySideMinimum = 4 * 1024 * 1024;

void sum_reads(void* context) {
  ReadSum* sum = static_cast<ReadSum*>(context);
  while (sum->done < sum->size) {
    const uint64_t left = sum->size - sum->done;
    const size_t want = static_cast<size_t>(left < kReadPiece ? left : kReadPiece);
    const size_t got = platform::read_at(sum->stream, sum->buffer, want, sum->from + sum->done);
    sum->running = crc32_update_bytes(sum->buffer, got, sum->running);
    sum->done += got;
    if (got < want) break;
  }
}

// a * b modulo the polynomial, bit-reflected as the sums are: bit 31 is x^0.
uint32_t multiply_modulo(uint32_t a, uint32_t b) {
  uint32_t product = 0;
  for (uint32_t bit = 1u << 31; bit; bit >>= 1) {
    if (a & bit) product ^= b;
    b = (b & 1) ? (b >> 1) ^ kPolynomial : b >> 1;  // b * x
  }
  return product;
}

// The CRC-32 of A followed by B, from those of A and B and B's length: A's
// sum moved on by B's length in bytes, that is multiplied by x^(8 * length).
uint32_t crc32_of_both(uint32_t first, uint32_t second, uint64_t second_size) {
  uint32_t power = 1u << 31;        // x^0
  uint32_t square = 1u << (31 - 8);  // x^8, then x^16, x^32, ...
  for (; second_size; second_size >>= 1) {
    if (second_size & 1) power = multiply_modulo(power, square);
    square = multiply_modulo(square, square);
  }
  return multiply_modulo(power, first) ^ second;
}

// The tables and the processor checks are filled on first use, without a
// lock: filled here, before a second thread could race to fill them (by a
// sum of whatever the buffer holds, which is not needed).
void fill_on_this_thread() { crc32_update_bytes(first_buffer, kFoldMinimum, 0); }

}  // namespace

uint32_t crc32_of_stream(FILE* stream) {
  uint64_t size = 0;
  if (!platform::file_size(stream, &size)) size = UINT64_MAX;  // then read to its end
  if (size < kSideBySideMinimum || size == UINT64_MAX) {
    ReadSum whole{stream, first_buffer, 0, size};
    sum_reads(&whole);
    return whole.running;
  }
  fill_on_this_thread();
  const uint64_t half = size / 2 / kReadPiece * kReadPiece;
  ReadSum first{stream, first_buffer, 0, half}, second{stream, second_buffer, half, size - half};
  platform::run_side_by_side(sum_reads, &first, &second);
  // A file cut short in the first half ends the sum there.
  if (first.done < first.size) return first.running;
  return crc32_of_both(first.running, second.running, second.done);
}

uint32_t crc32_behind_writer(FILE* stream, WrittenSoFar* writer, void (*on_change)(void*), void* context) {
  ReadSum sum{stream, first_buffer, 0, 0};
  for (;;) {
    const uint32_t seen = __atomic_load_n(&writer->changes, __ATOMIC_ACQUIRE);
    if (on_change) on_change(context);
    const uint64_t ready = __atomic_load_n(&writer->bytes, __ATOMIC_RELAXED);
    if (__atomic_load_n(&writer->finished, __ATOMIC_RELAXED)) break;
    if (ready > sum.size) {
      sum.size = ready;
      sum_reads(&sum);
      if (sum.done < sum.size) break;
    } else {
      platform::wait_for_count(&writer->changes, seen);
    }
  }
  if (sum.done == sum.size) {
    sum.size = UINT64_MAX;
    sum_reads(&sum);
  }
  if (on_change) on_change(context);
  return sum.running;
}

uint32_t scramble_key_of(const char* password) {
  uint32_t r = 0;
  for (uint32_t i = 0; password[i]; ++i) r = crc32_update(password[i], r) ^ i;
  return r;
}

void scramble_control_stream(uint8_t* bytes, size_t size, const char* password) {
  const uint8_t key = static_cast<uint8_t>(scramble_key_of(password));
  if (key == 0) return;  // every module without a password: a pass for nothing
  for (size_t i = 0; i < size; ++i) bytes[i] ^= key;
}

}  // namespace zop
