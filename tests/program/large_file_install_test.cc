// Installing files of a few MiB with the real patch program. The program
// reads and writes them in pieces of 256 KiB (its CRC-32 passes, OLD's read
// window, NEW's staged writes); every piece holds edits of every kind, so a
// piece that is dropped, summed afresh or read from the wrong place anywhere
// shows in the files or the exit status.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>

#include "tests/program/patch_runner.h"
#include "tests/support/test_patch.h"

namespace {

using namespace test_support;
namespace fs = std::filesystem;

constexpr size_t kMiB = 1024 * 1024;
// Not a divisor of 256 KiB, so that blocks straddle the pieces' boundaries.
constexpr uint16_t kBlockSize = 200;

struct EditedVersion {
  Bytes new_bytes;
  Delta delta;
};

// NEW made from OLD block by block, with the delta that says so: mostly OLD
// at its read position, and in every few hundred blocks one with a few bytes
// replaced, one of new bytes and one taken from anywhere in OLD.
EditedVersion edit_everywhere(const Bytes& old_bytes, size_t new_size, uint32_t seed) {
  std::mt19937 random(seed);
  EditedVersion v;
  v.delta.block_size = kBlockSize;
  ControlStreamBuilder control;
  size_t cursor = 0;  // OLD's read position
  auto take_old = [&](size_t from, size_t length) {
    v.new_bytes.insert(v.new_bytes.end(), old_bytes.begin() + from, old_bytes.begin() + from + length);
    cursor = from + length;
  };
  while (v.new_bytes.size() < new_size) {
    const size_t length = std::min<size_t>(kBlockSize, new_size - v.new_bytes.size());
    const uint32_t block = v.delta.block_count++;
    const bool old_runs_out = cursor + length > old_bytes.size();
    const int kind = block % 131 == 0 ? 3 : old_runs_out || block % 211 == 0 ? 2 : block % 97 == 0 ? 1 : 0;
    control.write_kind(kind);
    if (kind == 0) {
      take_old(cursor, length);
    } else if (kind == 1) {
      take_old(cursor, length);
      for (size_t j = 0; j < length; ++j) {
        const bool replaced = j % 61 == 7;
        control.write_bit(replaced ? 0 : 1);
        if (!replaced) continue;
        uint8_t& byte = v.new_bytes[v.new_bytes.size() - length + j];
        byte = static_cast<uint8_t>(byte ^ (1 + random() % 255));
        v.delta.literals.push_back(byte);
      }
    } else if (kind == 2) {
      const uint32_t position = static_cast<uint32_t>(random() % (old_bytes.size() - length + 1));
      control.write_position(position);
      take_old(position, length);
    } else {
      for (size_t j = 0; j < length; ++j) {
        const uint8_t byte = static_cast<uint8_t>(random());
        v.new_bytes.push_back(byte);
        v.delta.literals.push_back(byte);
      }
    }
  }
  v.delta.control = control.bytes();
  return v;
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
    const EditedVersion v = edit_everywhere(old_bytes, c.new_size, 32);
    write_file(dir / c.old_name, text(old_bytes));
    TestModule m;
    m.old_name = c.old_name;
    m.new_name = c.new_name;
    m.old_bytes = old_bytes;
    m.new_bytes = v.new_bytes;
    m.delta = v.delta;
    m.password = c.password;
    write_patch(dir / "patch", {m}, stub_path());

    const RunResult r = run_patch(dir, std::string("-P") + c.password);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.out, std::string(11, '#'));
    EXPECT_TRUE(read_file(dir / c.new_name) == text(v.new_bytes)) << "NEW is not as built";
    EXPECT_TRUE(read_file(dir / (c.backup ? c.backup : c.old_name)) == text(old_bytes)) << "OLD is lost";
  }
}

}  // namespace
