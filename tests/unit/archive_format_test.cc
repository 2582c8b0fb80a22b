/*
 * Pins the byte layout of an archive's trailer and module header: hand-made bytes are decoded, the
 * fields compared, and the result encoded again, which must give the same bytes back. The other
 * tests cover the checks on decoded values, namely whether a count word holds an acceptable module
 * count and whether a header's magic and version match. Everything happens in memory, so no
 * archive file is needed.
 */
#include "zop/archive_format.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(Trailer, CountWordAcceptance) {
  const struct {
    uint32_t count_word;
    unsigned count;  // 0: rejected
  } cases[] = {
      {0xFFFE0001u, 1},    // bytes 01 00 FE FF
      {0xFFFE7701u, 1},    // the second byte is never looked at
      {0xFF80007Fu, 127},
      {0xFFFF0000u, 0},    // a count of 0
      {0xFF7F0080u, 0},    // 128 is too many
      {0xFF0000FFu, 0},    // 255
      {0xFFFF0001u, 0},    // high half not the complement
      {0x0000FFFEu, 0},
      {0x00000001u, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(zop::trailer_module_count(c.count_word), c.count) << std::hex << c.count_word;
  // The low half is the count and the high half its complement: 127 is 0x007F, and its 16-bit
  // complement is 0xFF80.
  EXPECT_EQ(zop::trailer_count_word(1), 0xFFFE0001u);
  EXPECT_EQ(zop::trailer_count_word(127), 0xFF80007Fu);
}

TEST(Trailer, WordsAreLittleEndian) {
  uint8_t raw[zop::kTrailerSize] = {};
  raw[0] = 0x78, raw[1] = 0x56, raw[2] = 0x34, raw[3] = 0x12;
  // Offsets take four bytes each, so entry 126 starts at 126 * 4 = 504 and the count word follows
  // at 508. Bytes 505 and 506 stay zero, which gives 0xBE0000EF.
  raw[504] = 0xEF, raw[507] = 0xBE;
  raw[508] = 0x01, raw[509] = 0x00, raw[510] = 0xFE, raw[511] = 0xFF;
  zop::ArchiveTrailer trailer;
  zop::decode_trailer(raw, &trailer);
  EXPECT_EQ(trailer.module_offsets[0], 0x12345678u);
  EXPECT_EQ(trailer.module_offsets[126], 0xBE0000EFu);
  EXPECT_EQ(trailer.count_word, 0xFFFE0001u);
  uint8_t again[zop::kTrailerSize];
  zop::encode_trailer(trailer, again);
  EXPECT_EQ(memcmp(raw, again, sizeof raw), 0);
}

// Every field at its offset: byte i of the header holds i + 1, so each
// field's value shows where it was read from.
TEST(ModuleHeader, FieldsAtTheirOffsets) {
  uint8_t raw[zop::kHeaderSize];
  for (size_t i = 0; i < sizeof raw; ++i) raw[i] = static_cast<uint8_t>(i + 1);
  zop::ModuleHeader h;
  zop::decode_module_header(raw, &h);
  EXPECT_EQ(h.magic[0], 1);
  EXPECT_EQ(h.version[0], 5);
  EXPECT_EQ(h.producer_len, 0x0B);
  EXPECT_EQ(h.old_crc, 0x0F0E0D0Cu);
  EXPECT_EQ(h.builder_word_a, 0x13121110u);
  EXPECT_EQ(h.old_name_len, 0x14);
  EXPECT_EQ(h.access_time, 0x18171615u);
  EXPECT_EQ(h.extra_time, 0x1C1B1A19u);
  EXPECT_EQ(h.modify_time, 0x201F1E1Du);
  EXPECT_EQ(h.new_crc, 0x24232221u);
  EXPECT_EQ(h.builder_word_b, 0x28272625u);
  EXPECT_EQ(h.new_name_len, 0x29);
  // This field starts at the odd offset 41 and the next at 43: the stored header has no alignment
  // padding.
  EXPECT_EQ(h.block_size, 0x2B2Au);
  EXPECT_EQ(h.new_size, 0x2F2E2D2Cu);
  EXPECT_EQ(h.control_len, 0x33323130u);
  EXPECT_EQ(h.block_count, 0x37363534u);
  EXPECT_EQ(h.literal_offset, 0x3B3A3938u);
  EXPECT_EQ(h.comment_len, 0x3D3Cu);
  EXPECT_EQ(h.password_crc, 0x41403F3Eu);
  EXPECT_EQ(h.builder_word_c, 0x45444342u);
  EXPECT_EQ(h.builder_byte, 0x46);
  EXPECT_EQ(h.builder_text[0], 0x47);
  // Where plain char is signed, 0x80 would compare as -128; the cast keeps it at 128.
  EXPECT_EQ(static_cast<uint8_t>(h.builder_text[57]), 0x80);

  uint8_t again[zop::kHeaderSize];
  zop::encode_module_header(h, again);
  EXPECT_EQ(memcmp(raw, again, sizeof raw), 0);
}

zop::ModuleHeader header_with(const char* magic, const char* version) {
  zop::ModuleHeader h = {};
  // The NUL is copied too when it fits, and a longer text is cut to the field. Behind a shorter
  // one, such as "ZO", the zeros set above remain.
  memcpy(h.magic, magic, std::min(strlen(magic) + 1, sizeof h.magic));
  memcpy(h.version, version, std::min(strlen(version) + 1, sizeof h.version));
  return h;
}

TEST(ModuleHeader, MagicAndVersionChecks) {
  // Magic and version are judged apart: "ZOP" with "1.51" still passes both magic tests, and "zop"
  // with "1.50" fails only the exact one.
  const struct {
    const char* magic;
    const char* version;
    bool exact_magic, any_case_magic, version_ok;
  } cases[] = {
      {"ZOP", "1.50", true, true, true},
      {"zop", "1.50", false, true, true},
      {"ZoP", "1.50", false, true, true},
      {"ZOQ", "1.50", false, false, true},
      {"ZO", "1.50", false, false, true},
      {"", "", false, false, false},
      {"ZOP", "1.51", true, true, false},
      {"ZOP", "1.5", true, true, false},
      {"ZOP", "1.500", true, true, false},
  };
  for (const auto& c : cases) {
    const zop::ModuleHeader h = header_with(c.magic, c.version);
    EXPECT_EQ(zop::magic_is_exact(h), c.exact_magic) << c.magic;
    EXPECT_EQ(zop::magic_ignoring_case(h), c.any_case_magic) << c.magic;
    EXPECT_EQ(zop::version_is_supported(h), c.version_ok) << c.version;
  }
  // A magic without its NUL is not "ZOP".
  zop::ModuleHeader h = header_with("ZOP", "1.50");
  h.magic[3] = 'X';
  EXPECT_FALSE(zop::magic_is_exact(h));
}

}  // namespace
