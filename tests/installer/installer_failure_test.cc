// Every way an install can fail on the way: the in-memory files make any
// open, read, write, move, stamp, mode change or allocation fail, or the
// space run out, and the installer must end with its code, release what it
// holds, and leave the OLD data on disk.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/console.h"
#include "tests/support/memory_files.h"
#include "tests/support/test_patch.h"
#include "tests/unit/memory_screen.h"
#include "zop/module_patcher.h"

namespace {

using memory_files::Operation;
using test_support::Bytes;

std::string text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Larger than the installer's 256 KiB pieces, so reads and writes come in
// several calls each.
const Bytes kOld = test_support::sample_bytes(320 * 1024, 31);
const Bytes kNew = [] {
  Bytes b = kOld;
  for (size_t at = 1000; at < b.size(); at += 64 * 1024) b[at] ^= 0x5A;
  b.insert(b.begin() + 150000, 5000, 'n');
  return b;
}();
const Bytes kPatch = test_support::patch_bytes({test_support::module_for("FOO.DLL", "FOO.DLL", kOld, kNew)});

// The decoder's progress sink, silent.
class QuietPatcher : public zop::ModulePatcher {
  void start() override {}
  void tick() override {}
  void finish() override {}
};

std::string file(const std::string& name) {
  std::string bytes;
  return memory_files::get(name, &bytes) ? bytes : "<none>";
}

class InstallerFailure : public ::testing::Test {
 protected:
  void SetUp() override {
    memory_screen::reset();
    memory_screen::set_present(true);
    console_open();
  }

  // An in-place update of FOO.DLL, with `arm` called just before install.
  template <class Arm>
  int install(Arm arm) {
    memory_files::reset();
    memory_files::put("patch", text(kPatch));
    memory_files::put("FOO.DLL", text(kOld), 0755);
    arm();
    QuietPatcher patcher;
    patcher.set_module_offset(0);
    patcher.set_announce(1);
    char old_path[zop::kNameCapacity] = {};
    char new_path[zop::kNameCapacity] = {};
    const int code = patcher.install("patch", old_path, new_path);
    EXPECT_EQ(memory_files::open_streams(), 0) << "a stream left open";
    EXPECT_EQ(memory_files::live_allocations(), 0) << "memory left held";
    EXPECT_EQ(code, patcher.result);
    return code;
  }
};

// What a run leaves at the NEW name.
enum class Left { kOld, kNew, kNothing, kCutNew };

void expect_left(Left left, const std::string& at_new_name) {
  switch (left) {
    case Left::kOld: EXPECT_EQ(at_new_name, text(kOld)); break;
    case Left::kNew: EXPECT_EQ(at_new_name, text(kNew)); break;
    case Left::kNothing: EXPECT_EQ(at_new_name, "<none>"); break;
    case Left::kCutNew: EXPECT_LT(at_new_name.size(), kNew.size()); break;
  }
}

TEST_F(InstallerFailure, EachStepEndsWithItsCode) {
  struct Case {
    const char* what;
    Operation operation;
    unsigned nth;
    int code;
    Left at_new_name;
    bool backup_holds_old;
  };
  const Case cases[] = {
      {"no memory for the output buffer", Operation::kAllocate, 1, 1, Left::kOld, false},
      {"the archive cannot be opened", Operation::kOpen, 1, 2, Left::kOld, false},
      {"the header cannot be read", Operation::kRead, 1, 3, Left::kOld, false},
      {"the file at the NEW name cannot be read: the names still ask for a backup", Operation::kOpen, 2, 0,
       Left::kNew, true},
      {"the move to the backup name is refused", Operation::kMove, 1, 7, Left::kOld, false},
      {"the OLD file cannot be read for its CRC-32", Operation::kOpen, 3, 6, Left::kNothing, true},
      {"the OLD file cannot be opened", Operation::kOpen, 4, 7, Left::kNothing, true},
      {"the NEW file cannot be created", Operation::kOpen, 5, 8, Left::kNothing, true},
      {"a write of NEW fails", Operation::kWrite, 1, 9, Left::kCutNew, true},
      {"no memory for the control stream", Operation::kAllocate, 2, 9, Left::kCutNew, true},
      {"NEW cannot be read back for its CRC-32", Operation::kOpen, 6, 9, Left::kNew, true},
      {"the stamp is refused: not examined", Operation::kStamp, 1, 0, Left::kNew, true},
      {"the mode cannot be given: not examined", Operation::kChangeMode, 1, 0, Left::kNew, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(install([&] { memory_files::fail_nth(c.operation, c.nth); }), c.code);
    expect_left(c.at_new_name, file("FOO.DLL"));
    EXPECT_EQ(file("FOO.OLD"), c.backup_holds_old ? text(kOld) : "<none>");
  }
}

TEST_F(InstallerFailure, AFullDiskShowsAsACorruptedNewFile) {
  EXPECT_EQ(install([] { memory_files::limit_space(kPatch.size() + kOld.size() + 100000); }), 9);
  EXPECT_EQ(file("FOO.OLD"), text(kOld));
}

// The calls of a clean run that a sweep makes fail: every one of the first
// few, then a spread over the rest (an unbuffered stream of the double reads
// byte by byte, which makes for many calls).
std::vector<unsigned> calls_to_fail(unsigned clean_calls) {
  constexpr unsigned kFirst = 12, kSpread = 20;
  std::vector<unsigned> nths;
  for (unsigned nth = 1; nth <= clean_calls && nth <= kFirst; ++nth) nths.push_back(nth);
  if (clean_calls > kFirst)
    for (unsigned i = 1; i <= kSpread; ++i) nths.push_back(kFirst + (clean_calls - kFirst) * i / kSpread);
  return nths;
}

// Whatever single step fails, the install ends with a code, holds nothing
// when it returns, and the OLD data is still on disk.
TEST_F(InstallerFailure, AnyFailingStepKeepsTheOldData) {
  unsigned clean_calls[static_cast<int>(Operation::kCount)];
  ASSERT_EQ(install([] {}), 0);
  EXPECT_EQ(file("FOO.DLL"), text(kNew));
  for (int op = 0; op < static_cast<int>(Operation::kCount); ++op)
    clean_calls[op] = memory_files::calls(static_cast<Operation>(op));
  EXPECT_GT(clean_calls[static_cast<int>(Operation::kRead)], 10u) << "reads in several pieces";

  for (int op = 0; op < static_cast<int>(Operation::kCount); ++op) {
    for (unsigned nth : calls_to_fail(clean_calls[op])) {
      SCOPED_TRACE("operation " + std::to_string(op) + ", call " + std::to_string(nth));
      const int code = install([&] { memory_files::fail_nth(static_cast<Operation>(op), nth); });
      EXPECT_TRUE(code >= 0 && code <= 12 && code != 5) << code;
      EXPECT_TRUE(file("FOO.DLL") == text(kOld) || file("FOO.OLD") == text(kOld));
      if (code == 0) {
        EXPECT_EQ(file("FOO.DLL"), text(kNew));
      }
    }
  }
}

}  // namespace
