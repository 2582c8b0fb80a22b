// The decoder of the patch program on a real OLD file that another program
// cuts short while it is mapped: the lost pages end the work without a
// crash, and NEW comes out short, which its check then finds. (The install
// around it, that no name changes, is held to that on the in-memory files
// by installer_failure_test.)
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "console/console.h"
#include "tests/support/program_runner.h"
#include "tests/support/test_patch.h"
#include "tests/unit/memory_screen.h"
#include "platform/patch/files.h"
#include "zop/archive_reader.h"
#include "zop/module_patcher.h"
#include "zop/rebuild.h"

namespace {

namespace fs = std::filesystem;
using test_support::Bytes;

std::string text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

std::string read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Cuts OLD to `cut_to` bytes at the decoder's `at_tick`th progress tick.
// The rebuild's progress, which cuts OLD short at one of its ticks.
class CuttingProgress {
 public:
  CuttingProgress(fs::path old_file, int at_tick, uintmax_t cut_to)
      : old_file_(std::move(old_file)), at_tick_(at_tick), cut_to_(cut_to) {}
  void start() {}
  bool tick() {
    if (++ticks_ != at_tick_) return true;
    std::error_code refused;
    fs::resize_file(old_file_, cut_to_, refused);
    cut = !refused;
    return true;
  }
  void finish() { ++finishes; }
  int finishes = 0;
  bool cut = false;

 private:
  fs::path old_file_;
  int at_tick_;
  uintmax_t cut_to_;
  int ticks_ = 0;
};

TEST(MappedDecode, OldCutShortWhileDecodingEndsTheWorkCleanly) {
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
  } cases[] = {
      {"no cut: NEW whole", 0, 0},
      {"cut to nothing halfway", 5, 0},
      {"cut inside a page near the start", 2, 5000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test_support::ScratchDir dir;
    const fs::path old_path = dir / "FOO.DLL";
    test_support::write_file(old_path, text(old_bytes));
    test_support::write_file(dir / "patch",
                             text(test_support::patch_bytes({test_support::module_for("FOO.DLL", "FOO.DLL", old_bytes,
                                                                                      new_bytes)})));
    zop::ModulePatcher patcher;
    CuttingProgress progress(old_path, c.at_tick, c.cut_to);
    patcher.set_module_offset(0);
    FILE* archive = fopen((dir / "patch").string().c_str(), "rb");
    ASSERT_TRUE(archive);
    zop::read_module_header(archive, 0, &patcher.header);
    zop::read_module_texts(archive, patcher.header,
                           zop::ModuleTexts{patcher.producer, patcher.old_name, patcher.new_name, patcher.comment});
    // Opened as the installer opens OLD, which lets other programs change it.
    platform::Folder* folder = nullptr;
    ASSERT_EQ(platform::open_folder_of(old_path.string().c_str(), &folder), platform::Opened::kOpened);
    FILE* old_file = nullptr;
    ASSERT_EQ(platform::open_regular_file(folder, "FOO.DLL", platform::AtLink::kFollowTrusted, &old_file),
              platform::Found::kRegularFile);
    platform::close_folder(folder);
    platform::FileView view;
    ASSERT_TRUE(platform::map_file(old_file, &view));
    FILE* new_file = fopen((dir / "NEW").string().c_str(), "w+b");
    ASSERT_TRUE(new_file);
    {
      zop::Rebuild rebuild;
      rebuild.prepare(patcher, view, old_file, archive, new_file);
      rebuild.run(progress);
    }
    platform::unmap_file(&view);
    fclose(new_file);
    fclose(old_file);
    fclose(archive);
    EXPECT_EQ(progress.finishes, 1) << "the progress is finished once, also when decoding is cut off";
    const std::string rebuilt = read(dir / "NEW");
#ifdef _WIN32
    // Windows refuses to cut short a file while a view of it is mapped.
    EXPECT_FALSE(progress.cut);
#else
    EXPECT_EQ(progress.cut, c.at_tick != 0);
#endif
    if (!progress.cut) {
      EXPECT_TRUE(rebuilt == text(new_bytes));
    } else {
      EXPECT_LT(rebuilt.size(), new_bytes.size()) << "decoding went on over lost pages";
      EXPECT_EQ(fs::file_size(old_path), c.cut_to) << "as the other program left it";
    }
  }
}

}  // namespace
