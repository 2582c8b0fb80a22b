// The golden archives' bytes, field by field, against the format as written
// down here by hand and not through the archive code: the writer that made
// the files and the reader that runs them cannot share a misreading of an
// offset, a width, a byte order or a bit order unseen.
//
// Offsets count from the archive's first byte, which is module 1's header;
// negative ones from the end of the file, where the 512-byte trailer stands.
// Each module header is 128 bytes; the producer, OLD name, NEW name and
// comment follow it, then the control stream, then the literal area.
#include <gtest/gtest.h>

#include <filesystem>
#include <string_view>

#include "tests/support/program_runner.h"

namespace {

using namespace std::literals;
namespace fs = std::filesystem;

const fs::path kGolden = DELTA_GOLDEN_DIR;

struct Field {
  const char* archive;
  long at;
  const char* what;
  int width;          // a little-endian number of this many bytes, or 0
  uint32_t number;
  std::string_view bytes;  // when width is 0
};

Field number(const char* archive, long at, const char* what, int width, uint32_t value) {
  return {archive, at, what, width, value, {}};
}
Field bytes(const char* archive, long at, const char* what, std::string_view value) {
  return {archive, at, what, 0, 0, value};
}

// The five blocks of every golden module, 64 bytes each, as control bits in
// the order they are read, bit 0 of each byte first: kinds 0 (bits 0 0),
// 1 (0 1) with a mask bit per byte, 0 at bytes 0 and 5 which come from the
// literal area, 2 (1 0) with the position 0x000A00 as three bytes low byte
// first, 3 (1 1) and 0 (0 0); 98 bits, the last byte filled with zeros.
constexpr std::string_view kControl = "\xE8\xFD\xFF\xFF\xFF\xFF\xFF\xFF\x1F\x80\x02\xC0\x00"sv;
// The same XORed with 0x31, the low byte of the key of the password "secret".
constexpr std::string_view kScrambledControl = "\xD9\xCC\xCE\xCE\xCE\xCE\xCE\xCE\x2E\xB1\x33\xF1\x31"sv;
// The two replaced bytes of block 1, then block 3's 64 bytes.
constexpr std::string_view kLiterals = "\xA0\xA5These 64 bytes come from the literal area of the module: 64 ...."sv;

const Field kFields[] = {
    bytes("accept/in_place.zop", 0x00, "magic", "ZOP\0"sv),
    bytes("accept/in_place.zop", 0x04, "version", "1.50\0\0"sv),
    number("accept/in_place.zop", 0x0A, "producer_len", 1, 13),
    number("accept/in_place.zop", 0x0B, "old_crc: CRC-32 of files/old.bin", 4, 0xF1414F21u),
    number("accept/in_place.zop", 0x0F, "builder_word_a", 4, 0),
    number("accept/in_place.zop", 0x13, "old_name_len", 1, 7),
    number("accept/in_place.zop", 0x1C, "modify_time: 2000-01-01 00:00:00 UTC", 4, 946684800u),
    number("accept/in_place.zop", 0x20, "new_crc: CRC-32 of files/new.bin", 4, 0x36AD23BCu),
    number("accept/in_place.zop", 0x28, "new_name_len", 1, 7),
    number("accept/in_place.zop", 0x29, "block_size", 2, 64),
    number("accept/in_place.zop", 0x2B, "new_size", 4, 320),
    number("accept/in_place.zop", 0x2F, "control_len", 4, 13),
    number("accept/in_place.zop", 0x33, "block_count", 4, 5),
    number("accept/in_place.zop", 0x37, "literal_offset: 128 + 13 + 7 + 7 + 22 + 13", 4, 190),
    number("accept/in_place.zop", 0x3B, "comment_len", 2, 22),
    number("accept/in_place.zop", 0x3D, "password_crc: none", 4, 0),
    bytes("accept/in_place.zop", 128, "the four texts", "Test ProducerFOO.DLLFOO.DLLFixes the frobnicator."sv),
    bytes("accept/in_place.zop", 177, "control stream", kControl),
    bytes("accept/in_place.zop", 190, "literal area", kLiterals),
    number("accept/in_place.zop", -512, "module 1's offset: the program's room", 4, 0x00400000u),
    number("accept/in_place.zop", -508, "module 2's offset: none", 4, 0),
    number("accept/in_place.zop", -8, "module 127's offset: none", 4, 0),
    bytes("accept/in_place.zop", -4, "count word: 1 module", "\x01\x00\xFE\xFF"sv),

    bytes("accept/two_modules.zop", 128, "module 1's texts", "Test ProducerA.DLLB.DLL"sv),
    number("accept/two_modules.zop", 0x37, "module 1's literal_offset: 128 + 13 + 5 + 5 + 13", 4, 164),
    bytes("accept/two_modules.zop", 151, "module 1's control stream", kControl),
    bytes("accept/two_modules.zop", 164, "module 1's literal area", kLiterals),
    bytes("accept/two_modules.zop", 230, "module 2's magic, behind module 1's 66 literal bytes", "ZOP\0"sv),
    number("accept/two_modules.zop", 230 + 0x0A, "module 2's producer_len", 1, 15),
    bytes("accept/two_modules.zop", 230 + 128, "module 2's texts", "Second ProducerA.DLLC.DLL"sv),
    number("accept/two_modules.zop", -512, "module 1's offset", 4, 0x00400000u),
    number("accept/two_modules.zop", -508, "module 2's offset", 4, 0x00400000u + 230),
    number("accept/two_modules.zop", -504, "module 3's offset: none", 4, 0),
    bytes("accept/two_modules.zop", -4, "count word: 2 modules", "\x02\x00\xFD\xFF"sv),

    number("accept/password.zop", 0x3D, "password_crc: CRC-32 of \"secret\"", 4, 0x5CA2E8E5u),
    bytes("accept/password.zop", 151, "control stream, scrambled", kScrambledControl),
    bytes("accept/password.zop", 164, "literal area, as it is", kLiterals),

    number("accept/long_comment.zop", 0x3B, "comment_len", 2, 2086),
    number("accept/long_comment.zop", 0x37, "literal_offset: 128 + 13 + 5 + 5 + 2086 + 13", 4, 2250),
    bytes("accept/long_comment.zop", 2203, "the comment's end", "this tail lies beyond what is kept"sv),
    bytes("accept/long_comment.zop", 2237, "control stream", kControl),

    bytes("reject/wrong_magic.zop", 0x00, "magic", "ZAP\0"sv),
    bytes("reject/lower_case_magic.zop", 0x00, "magic", "zop\0"sv),
    bytes("reject/wrong_version.zop", 0x04, "version", "1.51\0\0"sv),
    bytes("reject/bad_count_word.zop", -4, "count word: high half not the complement", "\x01\x00\xFF\xFF"sv),
    number("reject/offset_past_end.zop", -512, "module 1's offset: 1000 bytes past the end", 4,
           0x00400000u + 742 + 1000),
    bytes("reject/cut_end.zop", -4, "the last bytes left: in the producer text", "cerA"sv),
    bytes("reject/cut_inside.zop", 164, "literal area, its last 20 bytes lost", kLiterals.substr(0, 46)),
    bytes("reject/cut_inside.zop", -4, "count word", "\x01\x00\xFE\xFF"sv),
    number("reject/runs_dry.zop", 0x2F, "control_len", 4, 9),
    number("reject/runs_dry.zop", 0x37, "literal_offset", 4, 160),
    bytes("reject/runs_dry.zop", 151, "control stream: 9 of 13 bytes", kControl.substr(0, 9)),
};

const struct {
  const char* archive;
  size_t size;
} kSizes[] = {
    {"accept/in_place.zop", 190 + 66 + 512},     {"accept/two_modules.zop", 230 + 232 + 512},
    {"accept/password.zop", 230 + 512},          {"accept/long_comment.zop", 2250 + 66 + 512},
    {"reject/wrong_magic.zop", 742},             {"reject/lower_case_magic.zop", 742},
    {"reject/wrong_version.zop", 742},           {"reject/bad_count_word.zop", 742},
    {"reject/offset_past_end.zop", 742},         {"reject/cut_end.zop", 742 - 600},
    {"reject/cut_inside.zop", 742 - 20},         {"reject/runs_dry.zop", 160 + 66 + 512},
};

TEST(GoldenLayout, FieldsAtTheirOffsets) {
  for (const Field& f : kFields) {
    const std::string file = test_support::read_file(kGolden / f.archive);
    const size_t at = f.at < 0 ? file.size() + f.at : static_cast<size_t>(f.at);
    const size_t width = f.width ? f.width : f.bytes.size();
    ASSERT_LE(at + width, file.size()) << f.archive << ": " << f.what;
    if (f.width) {
      uint32_t value = 0;
      for (int i = 0; i < f.width; ++i) value |= static_cast<uint32_t>(static_cast<uint8_t>(file[at + i])) << (8 * i);
      EXPECT_EQ(value, f.number) << f.archive << ": " << f.what;
    } else {
      EXPECT_EQ(std::string_view(file).substr(at, width), f.bytes) << f.archive << ": " << f.what;
    }
  }
}

TEST(GoldenLayout, Sizes) {
  for (const auto& s : kSizes) EXPECT_EQ(fs::file_size(kGolden / s.archive), s.size) << s.archive;
}

}  // namespace
