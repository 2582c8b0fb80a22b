// The installer on real files that another program cuts short while they
// are mapped: the lost pages end the work without a crash, NEW fails its
// check, and no name changes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "console/console.h"
#include "tests/support/program_runner.h"
#include "tests/support/test_patch.h"
#include "tests/unit/memory_screen.h"
#include "zop/module_patcher.h"

namespace {

namespace fs = std::filesystem;
using test_support::Bytes;

std::string text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

std::string read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Cuts OLD to `cut_to` bytes at the decoder's `at_tick`th progress tick.
class CuttingPatcher : public zop::ModulePatcher {
 public:
  CuttingPatcher(fs::path old_file, int at_tick, uintmax_t cut_to)
      : old_file_(std::move(old_file)), at_tick_(at_tick), cut_to_(cut_to) {}
  void start() override {}
  void tick() override {
    if (++ticks_ == at_tick_) fs::resize_file(old_file_, cut_to_);
  }
  void finish() override { ++finishes; }
  int finishes = 0;

 private:
  fs::path old_file_;
  int at_tick_;
  uintmax_t cut_to_;
  int ticks_ = 0;
};

TEST(MappedInstall, OldCutShortWhileDecodingEndsWithCodeNineAndChangesNothing) {
  memory_screen::reset();
  memory_screen::set_present(true);
  console_open();
  const Bytes old_bytes = test_support::sample_bytes(4 * 1024 * 1024, 7);
  Bytes new_bytes = old_bytes;
  new_bytes.back() ^= 0x55;  // every block but the last from OLD, in order
  const struct {
    const char* what;
    int at_tick;
    uintmax_t cut_to;
    int code;
  } cases[] = {
      {"no cut: installs", 0, 0, 0},
      {"cut to nothing halfway", 5, 0, 9},
      {"cut inside a page near the start", 2, 5000, 9},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test_support::ScratchDir dir;
    const fs::path target = dir / "FOO.DLL";
    test_support::write_file(target, text(old_bytes));
    test_support::write_file(dir / "patch",
                             text(test_support::patch_bytes({test_support::module_for("FOO.DLL", "FOO.DLL", old_bytes,
                                                                                      new_bytes)})));
    CuttingPatcher patcher(target, c.at_tick, c.cut_to);
    patcher.set_module_offset(0);
    char old_path[zop::kNameCapacity] = {};
    char new_path[zop::kNameCapacity] = {};
    // NEW under a name of its own: OLD is checked before it is decoded, and
    // the meter's ticks come while it is (in place they would wait for
    // OLD's check, which runs beside the decoding).
    snprintf(old_path, sizeof old_path, "%s", target.string().c_str());
    snprintf(new_path, sizeof new_path, "%s", (dir / "NEW.DLL").string().c_str());
    EXPECT_EQ(patcher.install((dir / "patch").string().c_str(), old_path, new_path), c.code);
    EXPECT_EQ(patcher.finishes, 1) << "the progress is finished once, also when decoding is cut off";
    int names = 0;
    for (const auto& entry : fs::directory_iterator(dir.path())) names += entry.path().filename() != "patch";
    if (c.code == 0) {
      EXPECT_TRUE(read(dir / "NEW.DLL") == text(new_bytes));
      EXPECT_EQ(names, 2) << "OLD and NEW";
    } else {
      EXPECT_EQ(fs::file_size(target), c.cut_to) << "as the other program left it";
      EXPECT_EQ(names, 1) << "no backup, nothing left behind";
    }
  }
}

}  // namespace
