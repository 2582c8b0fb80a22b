// The on-disk records of a patch archive: the trailer that ends the executable
// and the header that starts every module. All integers are little-endian and
// unaligned, so records are decoded field by field from their bytes, never by
// laying a struct over a buffer.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zop {

constexpr size_t kTrailerSize = 512;
constexpr unsigned kMaxModules = 127;
constexpr size_t kHeaderSize = 128;
constexpr size_t kMagicSize = 4;
constexpr size_t kVersionSize = 6;
constexpr size_t kBuilderTextSize = 58;
constexpr char kMagic[] = "ZOP";
constexpr char kFormatVersion[] = "1.50";

// Text capacities of a module, each with room for the terminating NUL.
constexpr size_t kNameCapacity = 256;      // producer, OLD and NEW names
constexpr size_t kCommentCapacity = 2048;  // comment
constexpr size_t kPasswordCapacity = 128;

// The longest texts the patch program keeps whole. A name's length field is
// 8 bits; the comment's is 16 bits, but the program keeps only this much.
constexpr size_t kMaxTextLength = kNameCapacity - 1;
constexpr size_t kMaxCommentLength = kCommentCapacity - 1;
constexpr size_t kMaxPasswordLength = kPasswordCapacity - 1;

// The decoder's block buffer; a module that asks for longer blocks is damaged.
constexpr unsigned kMaxBlockSize = 256;
// Kind-2 jumps name OLD positions in three bytes.
constexpr unsigned kJumpPositionBits = 24;
constexpr uint32_t kMaxJumpPosition = (1u << kJumpPositionBits) - 1;

struct ArchiveTrailer {
  uint32_t module_offsets[kMaxModules];
  uint32_t count_word;
};

struct ModuleHeader {
  char magic[kMagicSize];
  char version[kVersionSize];
  uint8_t producer_len;
  uint32_t old_crc;
  uint32_t builder_word_a;
  uint8_t old_name_len;
  uint32_t access_time;
  uint32_t extra_time;
  uint32_t modify_time;
  uint32_t new_crc;
  uint32_t builder_word_b;
  uint8_t new_name_len;
  uint16_t block_size;
  uint32_t new_size;
  uint32_t control_len;
  uint32_t block_count;
  uint32_t literal_offset;
  uint16_t comment_len;
  uint32_t password_crc;
  uint32_t builder_word_c;
  uint8_t builder_byte;
  char builder_text[kBuilderTextSize];
};

void decode_trailer(const uint8_t bytes[kTrailerSize], ArchiveTrailer* trailer);
void encode_trailer(const ArchiveTrailer& trailer, uint8_t bytes[kTrailerSize]);

// The number of modules the trailer announces, 1 to 127, or 0 when its count
// word is rejected (count out of range, or the high half not the count's
// one's complement). Bits 8 to 15 are never looked at.
unsigned trailer_module_count(uint32_t count_word);
uint32_t trailer_count_word(unsigned count);

void decode_module_header(const uint8_t bytes[kHeaderSize], ModuleHeader* header);
void encode_module_header(const ModuleHeader& header, uint8_t bytes[kHeaderSize]);

// The installer's checks: letter case counts. The listing accepts the magic in
// any ASCII letter case. Both compare up to the field's NUL.
bool magic_is_exact(const ModuleHeader& header);
bool magic_ignoring_case(const ModuleHeader& header);
bool version_is_supported(const ModuleHeader& header);

// Where the control stream starts, counted from the module's first byte:
// behind the header and its four texts, whose lengths the header gives.
uint32_t control_stream_offset(const ModuleHeader& header);

}  // namespace zop
