#include "zop/crc32.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>

#include "platform/threads.h"
#include "tests/support/program_runner.h"
#include "zop/crc32_folding.h"

namespace {

using test_support::ScratchDir;
using test_support::write_file;

// The sum of a whole file, through the stream the installer sums.
uint32_t crc32_of_path(const std::filesystem::path& path) {
  FILE* file = fopen(path.string().c_str(), "rb");
  EXPECT_TRUE(file) << path;
  if (!file) return 0;
  const uint32_t crc = zop::crc32_of_stream(file);
  fclose(file);
  return crc;
}

TEST(Crc32, KnownTexts) {
  const struct {
    const char* text;
    uint32_t crc;
  } cases[] = {
      {"", 0},
      {"123456789", 0xCBF43926u},  // the published check value
      {"a", 0xE8B7BE43u},
      {"The quick brown fox jumps over the lazy dog", 0x414FA339u},
      {"\xFF", 0xFF000000u},      // a byte above 127 enters as its 8-bit value
      {"\x80\xFE", 0x205F55AFu},
  };
  for (const auto& c : cases) EXPECT_EQ(zop::crc32_of_string(c.text), c.crc) << '"' << c.text << '"';
}

TEST(Crc32, BulkUpdateEqualsByteSteps) {
  std::mt19937 random(7);
  std::string data(100007, '\0');
  for (char& c : data) c = static_cast<char>(random());
  // Short buffers, and long ones that fold with every kind of tail.
  for (size_t length : {0u, 1u, 7u, 8u, 9u, 63u, 255u, 256u, 257u, 271u, 319u, 320u, 1000u, 4096u, 100007u}) {
    uint32_t bytewise = 0x12345678u;
    for (size_t i = 0; i < length; ++i) bytewise = zop::crc32_update(static_cast<unsigned char>(data[i]), bytewise);
    EXPECT_EQ(zop::crc32_update_bytes(data.data(), length, 0x12345678u), bytewise) << length;
  }
  // Two pieces give the CRC of the whole.
  const uint32_t first = zop::crc32_update_bytes(data.data(), 5000, 0);
  EXPECT_EQ(zop::crc32_update_bytes(data.data() + 5000, data.size() - 5000, first),
            zop::crc32_update_bytes(data.data(), data.size(), 0));
}

// Both folding paths against the byte table, whichever the processor picks.
TEST(Crc32, FoldingPathsAgree) {
  if (!zop::crc32_fold_available()) GTEST_SKIP() << "no carry-less multiply here";
  std::mt19937 random(11);
  std::string data(70000, '\0');
  for (char& c : data) c = static_cast<char>(random());
  const auto* bytes = reinterpret_cast<const uint8_t*>(data.data());
  for (size_t length : {64u, 80u, 240u, 256u, 272u, 320u, 512u, 528u, 4096u, 69984u}) {
    uint32_t state = 0x89ABCDEFu;
    for (size_t i = 0; i < length; ++i) state = ~zop::crc32_update(bytes[i], ~state);
    EXPECT_EQ(zop::crc32_fold_using(bytes, length, 0x89ABCDEFu, false), state) << length;
    if (zop::crc32_wide_fold_available()) {
      EXPECT_EQ(zop::crc32_fold_using(bytes, length, 0x89ABCDEFu, true), state) << length;
    }
  }
}

TEST(Crc32, OnlyTheLowByteOfACharacterCounts) {
  EXPECT_EQ(zop::crc32_update(0x141, 0), zop::crc32_update(0x41, 0));
  EXPECT_EQ(zop::crc32_update(static_cast<char>(0xE9), 0), zop::crc32_update(0xE9, 0));
}

TEST(Crc32, Files) {
  ScratchDir dir;
  write_file(dir / "digits", "123456789");
  write_file(dir / "empty", "");
  write_file(dir / "ff", std::string("\xFF\xFF" "abc", 5));  // 0xFF is data, not the end
  const std::string large(200000, 'x');
  write_file(dir / "large", large);

  EXPECT_EQ(crc32_of_path(dir / "digits"), 0xCBF43926u);
  EXPECT_EQ(crc32_of_path(dir / "empty"), 0u);
  EXPECT_EQ(crc32_of_path(dir / "ff"), zop::crc32_update_bytes("\xFF\xFF" "abc", 5, 0));
  EXPECT_EQ(crc32_of_path(dir / "large"), zop::crc32_update_bytes(large.data(), large.size(), 0));
}

// The file is read in pieces of 256 KiB: the sum must run on across them,
// whether the file ends inside a piece, on its boundary or many pieces on;
// a large file's two halves are summed apart and joined, evenly split or
// not.
TEST(Crc32, FilesOfManyReadPieces) {
  constexpr size_t kPiece = 256 * 1024, kMiB = 1024 * 1024;
  std::mt19937 random(13);
  std::string data(9 * kMiB + 5, '\0');
  for (char& c : data) c = static_cast<char>(random());
  ScratchDir dir;
  for (size_t size : {kPiece - 1, kPiece, kPiece + 1, 2 * kPiece, 4 * kMiB - 1, 4 * kMiB + 1111, data.size()}) {
    write_file(dir / "file", data.substr(0, size));
    EXPECT_EQ(crc32_of_path(dir / "file"), zop::crc32_update_bytes(data.data(), size, 0)) << size;
  }
}

// A file summed while another thread writes it: the summer reads what the
// writer has announced, waits when it has caught up, and once the writer has
// finished reads on to the end, also past the last announcement.
TEST(Crc32, FileSummedBehindItsWriter) {
  std::mt19937 random(17);
  std::string data(5 * 1024 * 1024 + 7, '\0');
  for (char& c : data) c = static_cast<char>(random());
  struct Writing {
    const std::string* data;
    FILE* file;
    bool last_told;  // whether the last piece is announced before the end
    zop::WrittenSoFar so_far;
    uint32_t sum = 0;
    FILE* reader = nullptr;
  };
  ScratchDir dir;
  for (const bool last_told : {true, false}) {
    SCOPED_TRACE(last_told ? "every piece told" : "the last piece not told");
    const std::string path = (dir / "file").string();
    Writing w{&data, fopen(path.c_str(), "wb"), last_told, {}, 0, nullptr};
    ASSERT_TRUE(w.file);
    w.reader = fopen(path.c_str(), "rb");
    ASSERT_TRUE(w.reader);
    struct Role {
      Writing* w;
      bool sums;
    } writer{&w, false}, summer{&w, true};
    platform::run_side_by_side(
        [](void* r) {
          const Role& role = *static_cast<Role*>(r);
          Writing& w = *role.w;
          if (role.sums) {
            w.sum = zop::crc32_behind_writer(w.reader, &w.so_far);
            return;
          }
          // Pieces of uneven sizes, none on a read piece's boundary.
          size_t done = 0;
          for (size_t piece = 1; done < w.data->size(); piece = piece * 3 + 4099) {
            const size_t n = std::min(piece, w.data->size() - done);
            fwrite(w.data->data() + done, 1, n, w.file);
            fflush(w.file);
            done += n;
            if (done < w.data->size() || w.last_told) w.so_far.announce(done);
          }
          w.so_far.finish();
        },
        &writer, &summer);
    fclose(w.file);
    fclose(w.reader);
    EXPECT_EQ(w.sum, zop::crc32_update_bytes(data.data(), data.size(), 0));
  }
}

TEST(ScrambleKey, FollowsThePositionXor) {
  EXPECT_EQ(zop::scramble_key_of(""), 0u);
  EXPECT_EQ(zop::scramble_key_of("x"), zop::crc32_of_string("x"));
  // Two characters: the first step is XORed with 0, the second with 1.
  const uint32_t first = zop::crc32_update('a', 0);
  EXPECT_EQ(zop::scramble_key_of("ab"), zop::crc32_update('b', first) ^ 1u);
  EXPECT_NE(zop::scramble_key_of("ab"), zop::crc32_of_string("ab"));
}

}  // namespace
