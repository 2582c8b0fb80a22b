// Damaged and hostile archives: the patch program ends with a code, never a
// crash, and the OLD data stays on disk.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "tests/program/patch_runner.h"
#include "tests/support/test_patch.h"

namespace {

using namespace test_support;
namespace fs = std::filesystem;

const Bytes kOld = sample_bytes(3000, 21);
const Bytes kNew = [] {
  Bytes b = kOld;
  b[1000] ^= 1;
  b.insert(b.end(), 500, 'n');
  return b;
}();

bool is_result_code(int status) { return status >= 1 && status <= 12 && status != 5; }

class DamagedArchiveTest : public ::testing::Test {
 protected:
  // Runs the patch on a fresh FOO.DLL and checks what must hold whatever the
  // damage: a result code, and the OLD data under its name or the backup.
  int run_and_check(const std::string& what) {
    for (const auto& entry : fs::directory_iterator(dir.path()))
      if (entry.path().filename() != "patch") fs::remove_all(entry.path());
    write_file(dir / "FOO.DLL", std::string(kOld.begin(), kOld.end()));
    const RunResult r = run_patch(dir);
    EXPECT_TRUE(is_result_code(r.status) || r.status == 101) << what << ": status " << r.status << "\n" << r.err;
    const std::string old_text(kOld.begin(), kOld.end());
    EXPECT_TRUE((fs::exists(dir / "FOO.DLL") && read_file(dir / "FOO.DLL") == old_text) ||
                (fs::exists(dir / "FOO.OLD") && read_file(dir / "FOO.OLD") == old_text))
        << what;
    return r.status;
  }
  ScratchDir dir;
};

TEST_F(DamagedArchiveTest, HeaderFieldsOutOfRange) {
  const struct {
    const char* name;
    void (*damage)(zop::ModuleHeader*);
    int status;  // 0: any result code
  } cases[] = {
      // The control stream is loaded only as far as the file reaches, and
      // decoding needs no more than the real stream: the module installs.
      {"control_len past the end", [](zop::ModuleHeader* h) { h->control_len = 0xFFFFFFF0u; }, 1},
      {"literal_offset past the end", [](zop::ModuleHeader* h) { h->literal_offset = 0xFFFFFFF0u; }, 9},
      {"block_size 0", [](zop::ModuleHeader* h) { h->block_size = 0; }, 9},
      {"block_size above the buffer", [](zop::ModuleHeader* h) { h->block_size = 0xFFFF; }, 9},
      // Surplus blocks are empty, and the stream runs dry soon after.
      {"block_count huge", [](zop::ModuleHeader* h) { h->block_count = 0xFFFFFFFFu; }, 1},
      {"new_size huge", [](zop::ModuleHeader* h) { h->new_size = 0xFFFFFFFFu; }, 9},
      {"comment_len huge", [](zop::ModuleHeader* h) { h->comment_len = 0xFFFF; }, 9},
      {"a name that runs into the control stream", [](zop::ModuleHeader* h) { h->new_name_len = 255; }, 0},
      {"no magic", [](zop::ModuleHeader* h) { h->magic[0] = 0; }, 3},
  };
  for (const auto& c : cases) {
    TestModule m = module_for("FOO.DLL", "FOO.DLL", kOld, kNew);
    m.damage = c.damage;
    write_patch(dir / "patch", {m}, stub_path());
    const int status = run_and_check(c.name);
    if (c.status != 0) {
      EXPECT_EQ(status, c.status) << c.name;
    }
  }
}

TEST_F(DamagedArchiveTest, ModuleOffsetsPastTheEnd) {
  write_patch(dir / "patch", {module_for("FOO.DLL", "FOO.DLL", kOld, kNew)}, stub_path());
  std::string bytes = read_file(dir / "patch");
  const size_t trailer = bytes.size() - zop::kTrailerSize;
  for (uint32_t offset : {0xFFFFFFFFu, static_cast<uint32_t>(bytes.size()), static_cast<uint32_t>(trailer + 100)}) {
    for (int i = 0; i < 4; ++i) bytes[trailer + i] = static_cast<char>(offset >> (8 * i));
    write_file(dir / "patch", bytes);
    EXPECT_EQ(run_and_check("offset " + std::to_string(offset)), 3);
  }
}

// The archive cut short at every point of its module: whatever is left, the
// program ends with a code. The trailer is kept, as a damaged download that
// lost bytes in the middle would have it.
TEST_F(DamagedArchiveTest, CutAnywhere) {
  write_patch(dir / "patch", {module_for("FOO.DLL", "FOO.DLL", kOld, kNew)}, stub_path());
  const std::string whole = read_file(dir / "patch");
  const std::string trailer = whole.substr(whole.size() - zop::kTrailerSize);
  const size_t stub_size = fs::file_size(stub_path());
  const size_t module_size = whole.size() - zop::kTrailerSize - stub_size;
  for (size_t kept = 0; kept < module_size; kept += kept < 300 ? 7 : 97) {
    write_file(dir / "patch", whole.substr(0, stub_size + kept) + trailer);
    const int status = run_and_check("kept " + std::to_string(kept));
    EXPECT_NE(status, 1) << kept;
  }
}

TEST_F(DamagedArchiveTest, SeededNoiseInTheDelta) {
  const uint32_t seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  for (int round = 0; round < 12; ++round) {
    TestModule m = module_for("FOO.DLL", "FOO.DLL", kOld, kNew);
    for (uint8_t& byte : m.delta.control)
      if (random() % 8 == 0) byte = static_cast<uint8_t>(random());
    m.delta.literals.resize(random() % (m.delta.literals.size() + 1));
    write_patch(dir / "patch", {m}, stub_path());
    run_and_check("round " + std::to_string(round));
  }
}

}  // namespace
