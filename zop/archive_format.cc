/*
 * Translates the trailer and the 128-byte module header between stored bytes and plain structs,
 * and judges some of the values found there. The decode and encode functions use the same offsets,
 * so a layout change has to reach both sides. Decoding itself rejects nothing:
 * trailer_module_count and the magic and version tests tell whether the decoded values can be
 * relied on. control_stream_offset then turns the header's text lengths into a position within the
 * module. No state is kept between calls.
 */
#include "zop/archive_format.h"

#include <cstring>

#include "zop/little_endian.h"

namespace zop {

namespace {

// Field offsets of the 128-byte module header.
enum HeaderOffset : size_t {
  // Each offset is the previous one plus that field's width, without gaps: the four bytes at 0x0B
  // put the next field at 0x0F.
  kAtMagic = 0x00,
  kAtVersion = 0x04,
  kAtProducerLen = 0x0A,
  kAtOldCrc = 0x0B,
  kAtBuilderWordA = 0x0F,
  kAtOldNameLen = 0x13,
  kAtAccessTime = 0x14,
  kAtExtraTime = 0x18,
  kAtModifyTime = 0x1C,
  kAtNewCrc = 0x20,
  kAtBuilderWordB = 0x24,
  kAtNewNameLen = 0x28,
  kAtBlockSize = 0x29,
  kAtNewSize = 0x2B,
  kAtControlLen = 0x2F,
  kAtBlockCount = 0x33,
  kAtLiteralOffset = 0x37,
  kAtCommentLen = 0x3B,
  kAtPasswordCrc = 0x3D,
  kAtBuilderWordC = 0x41,
  kAtBuilderByte = 0x45,
  kAtBuilderText = 0x46,
};
// 0x46 + 58 = 128. Only the end is checked: fields that overlap further up would still compile.
static_assert(kAtBuilderText + kBuilderTextSize == kHeaderSize, "header fields fill 128 bytes");

// 512 - 4 = 508 = 4 * 127, so the count word directly follows the last offset slot.
constexpr size_t kAtCountWord = kTrailerSize - 4;

// Compares a fixed-size field up to its NUL with a NUL-terminated text.
bool field_equals(const char* field, size_t size, const char* expected, bool ignore_case) {
  for (size_t i = 0; i < size; ++i) {
    char a = field[i];
    // This never reads past the NUL of `expected`: at that index the field's byte either differs
    // or is NUL too, and both cases return.
    char b = expected[i];
    if (ignore_case) {
      if (a >= 'a' && a <= 'z') a = static_cast<char>(a - 'a' + 'A');
      if (b >= 'a' && b <= 'z') b = static_cast<char>(b - 'a' + 'A');
    }
    if (a != b) return false;
    if (a == 0) return true;
  }
  return false;  // no NUL inside the field
}

}  // namespace

void decode_trailer(const uint8_t bytes[kTrailerSize], ArchiveTrailer* trailer) {
  // All 127 slots are copied whatever the count word says, so the count has to be checked before a
  // slot is used.
  for (unsigned i = 0; i < kMaxModules; ++i) trailer->module_offsets[i] = load_u32(bytes + 4 * i);
  trailer->count_word = load_u32(bytes + kAtCountWord);
}

void encode_trailer(const ArchiveTrailer& trailer, uint8_t bytes[kTrailerSize]) {
  for (unsigned i = 0; i < kMaxModules; ++i) store_u32(bytes + 4 * i, trailer.module_offsets[i]);
  store_u32(bytes + kAtCountWord, trailer.count_word);
}

unsigned trailer_module_count(uint32_t count_word) {
  const unsigned count = count_word & 0xFF;
  const unsigned check = count_word >> 16;
  // For 3 modules the high half must be 0xFFFC, as in 0xFFFC0003. The mask cuts the 32-bit
  // complement to the 16 bits that `check` can hold. An all-zero word fails on its count of 0.
  if (count < 1 || count > kMaxModules || check != (~count & 0xFFFF)) return 0;
  return count;
}

// The shift binds tighter than the |, so the complement lands in the high half. A count of 0 gives
// 0xFFFF0000, which trailer_module_count rejects.
uint32_t trailer_count_word(unsigned count) { return count | (~count & 0xFFFFu) << 16; }

void decode_module_header(const uint8_t b[kHeaderSize], ModuleHeader* h) {
  // Copied without adding a NUL, so the char arrays of the header may be unterminated and must be
  // handled with their sizes.
  memcpy(h->magic, b + kAtMagic, kMagicSize);
  memcpy(h->version, b + kAtVersion, kVersionSize);
  h->producer_len = b[kAtProducerLen];
  h->old_crc = load_u32(b + kAtOldCrc);
  h->builder_word_a = load_u32(b + kAtBuilderWordA);
  h->old_name_len = b[kAtOldNameLen];
  h->access_time = load_u32(b + kAtAccessTime);
  h->extra_time = load_u32(b + kAtExtraTime);
  h->modify_time = load_u32(b + kAtModifyTime);
  h->new_crc = load_u32(b + kAtNewCrc);
  h->builder_word_b = load_u32(b + kAtBuilderWordB);
  h->new_name_len = b[kAtNewNameLen];
  h->block_size = load_u16(b + kAtBlockSize);
  h->new_size = load_u32(b + kAtNewSize);
  h->control_len = load_u32(b + kAtControlLen);
  h->block_count = load_u32(b + kAtBlockCount);
  h->literal_offset = load_u32(b + kAtLiteralOffset);
  h->comment_len = load_u16(b + kAtCommentLen);
  h->password_crc = load_u32(b + kAtPasswordCrc);
  h->builder_word_c = load_u32(b + kAtBuilderWordC);
  h->builder_byte = b[kAtBuilderByte];
  memcpy(h->builder_text, b + kAtBuilderText, kBuilderTextSize);
}

void encode_module_header(const ModuleHeader& h, uint8_t b[kHeaderSize]) {
  // The fields cover all 128 bytes, so the caller's buffer needs no clearing first.
  memcpy(b + kAtMagic, h.magic, kMagicSize);
  memcpy(b + kAtVersion, h.version, kVersionSize);
  b[kAtProducerLen] = h.producer_len;
  store_u32(b + kAtOldCrc, h.old_crc);
  store_u32(b + kAtBuilderWordA, h.builder_word_a);
  b[kAtOldNameLen] = h.old_name_len;
  store_u32(b + kAtAccessTime, h.access_time);
  store_u32(b + kAtExtraTime, h.extra_time);
  store_u32(b + kAtModifyTime, h.modify_time);
  store_u32(b + kAtNewCrc, h.new_crc);
  store_u32(b + kAtBuilderWordB, h.builder_word_b);
  b[kAtNewNameLen] = h.new_name_len;
  store_u16(b + kAtBlockSize, h.block_size);
  store_u32(b + kAtNewSize, h.new_size);
  store_u32(b + kAtControlLen, h.control_len);
  store_u32(b + kAtBlockCount, h.block_count);
  store_u32(b + kAtLiteralOffset, h.literal_offset);
  store_u16(b + kAtCommentLen, h.comment_len);
  store_u32(b + kAtPasswordCrc, h.password_crc);
  store_u32(b + kAtBuilderWordC, h.builder_word_c);
  b[kAtBuilderByte] = h.builder_byte;
  memcpy(b + kAtBuilderText, h.builder_text, kBuilderTextSize);
}

// The fourth byte of the field has to be the NUL that ends kMagic.
bool magic_is_exact(const ModuleHeader& h) { return field_equals(h.magic, kMagicSize, kMagic, false); }

bool magic_ignoring_case(const ModuleHeader& h) { return field_equals(h.magic, kMagicSize, kMagic, true); }

bool version_is_supported(const ModuleHeader& h) {
  // "1.50" and its NUL take five of the six bytes; the sixth is not compared.
  return field_equals(h.version, kVersionSize, kFormatVersion, false);
}

uint32_t control_stream_offset(const ModuleHeader& h) {
  // At most 128 + 3 * 255 + 65535 = 66428, so the sum cannot overflow.
  return static_cast<uint32_t>(kHeaderSize) + h.producer_len + h.old_name_len + h.new_name_len + h.comment_len;
}

}  // namespace zop
