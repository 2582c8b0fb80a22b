// Installing files of a few MiB with the real patch program. The program
// reads and writes them in pieces of 256 KiB (its CRC-32 passes, OLD's read
// window, NEW's staged writes); every piece holds edits of every kind, so a
// piece that is dropped, summed afresh or read from the wrong place anywhere
// shows in the files or the exit status.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "tests/program/patch_runner.h"
#include "tests/support/delta_maker.h"
#include "tests/support/test_patch.h"

namespace {

using namespace test_support;

constexpr size_t kMiB = 1024 * 1024;
// Not a divisor of 256 KiB, so that blocks straddle the pieces' boundaries.
constexpr uint16_t kBlockSize = 200;

// NEW made from OLD block by block: mostly OLD at its read position, and in
// every few hundred blocks one with a few bytes replaced, one of new bytes
// and one taken from anywhere in OLD.
DeltaMaker edit_everywhere(const Bytes& old_bytes, size_t new_size, uint32_t seed) {
  std::mt19937 random(seed);
  DeltaMaker made(old_bytes, kBlockSize);
  for (uint32_t block = 0; made.new_bytes().size() < new_size; ++block) {
    const size_t length = std::min<size_t>(kBlockSize, new_size - made.new_bytes().size());
    const size_t at = made.old_position();
    if (block % 131 == 0) {
      Bytes bytes(length);
      for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(random());
      made.from_literals(bytes);
    } else if (at + length > old_bytes.size() || block % 211 == 0) {
      made.jump(static_cast<uint32_t>(random() % (old_bytes.size() - length + 1)), length);
    } else if (block % 97 == 0) {
      std::vector<std::pair<size_t, uint8_t>> replaced;
      for (size_t j = 7; j < length; j += 61)
        replaced.emplace_back(j, static_cast<uint8_t>(old_bytes[at + j] ^ (1 + random() % 255)));
      made.from_old_replacing(length, replaced);
    } else {
      made.from_old(length);
    }
  }
  return made;
}

std::string text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

TEST(LargeFileInstall, EditsInEveryPiece) {
  const struct {
    const char* name;
    size_t old_size;
    size_t new_size;
    const char* old_name;
    const char* new_name;
    const char* password;
    const char* backup;  // where OLD ends up; nullptr: it stays
  } cases[] = {
      {"growing in place", 3 * kMiB + 777, 4 * kMiB + 333, "FOO.DLL", "FOO.DLL", "", "FOO.OLD"},
      {"shrinking to another name", 4 * kMiB + 5, 3 * kMiB + 99, "A.DLL", "B.DLL", "pw", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    const Bytes old_bytes = sample_bytes(c.old_size, 31);
    const DeltaMaker made = edit_everywhere(old_bytes, c.new_size, 32);
    const Bytes& new_bytes = made.new_bytes();
    write_file(dir / c.old_name, text(old_bytes));
    TestModule m;
    m.old_name = c.old_name;
    m.new_name = c.new_name;
    m.old_bytes = old_bytes;
    m.new_bytes = new_bytes;
    m.delta = made.delta();
    m.password = c.password;
    write_patch(dir / "patch", {m}, stub_path());

    const RunResult r = run_patch(dir, std::string("-P") + c.password);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.out, std::string(11, '#'));
    EXPECT_TRUE(read_file(dir / c.new_name) == text(new_bytes)) << "NEW is not as built";
    EXPECT_TRUE(read_file(dir / (c.backup ? c.backup : c.old_name)) == text(old_bytes)) << "OLD is lost";
  }
}

// NEW is rebuilt from OLD while OLD is summed (in place, from the file at
// the name before it is known to be OLD): a file that proves to be NEW
// already, or neither OLD nor NEW, is refused as before, with none of the
// rebuild shown and nothing left.
TEST(LargeFileInstall, RefusedShowsNoRebuild) {
  const Bytes old_bytes = sample_bytes(16 * kMiB + 3, 41);
  const DeltaMaker made = edit_everywhere(old_bytes, 16 * kMiB + 1001, 42);
  Bytes neither = old_bytes;
  neither[neither.size() / 2] ^= 1;
  const struct {
    const char* what;
    const char* old_name;
    const char* new_name;
    const Bytes& at_old_name;
    int status;
  } cases[] = {
      {"in place, NEW already", "FOO.DLL", "FOO.DLL", made.new_bytes(), 11},
      {"in place, neither OLD nor NEW", "FOO.DLL", "FOO.DLL", neither, 6},
      {"to another name, OLD wrong", "A.DLL", "B.DLL", neither, 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    TestModule m;
    m.old_name = c.old_name;
    m.new_name = c.new_name;
    m.old_bytes = old_bytes;
    m.new_bytes = made.new_bytes();
    m.delta = made.delta();
    write_patch(dir / "patch", {m}, stub_path());
    write_file(dir / c.old_name, text(c.at_old_name));
    const RunResult r = run_patch(dir);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(r.out.find('#'), std::string::npos) << "the meter of a rebuild that was refused";
    EXPECT_EQ(r.err.find("Renaming"), std::string::npos) << r.err;
    EXPECT_TRUE(read_file(dir / c.old_name) == text(c.at_old_name));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2) << "the file and the patch only";
  }
}

}  // namespace
