// Every way an install can fail on the way: the in-memory files make any
// open, read, write, link, move, stamp, mode change, flush or allocation
// fail, or the space run out, and the installer must end with its code,
// release what it holds, and leave every name as it was.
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
    EXPECT_EQ(memory_files::live_views(), 0) << "a view left mapped";
    EXPECT_EQ(code, patcher.result);
    return code;
  }
};

// A failed install leaves the folder as it found it.
void expect_untouched() {
  EXPECT_EQ(file("FOO.DLL"), text(kOld));
  EXPECT_EQ(memory_files::names(), (std::vector<std::string>{"FOO.DLL", "patch"}));
}

TEST_F(InstallerFailure, EachStepEndsWithItsCodeAndChangesNothing) {
  struct Case {
    const char* what;
    Operation operation;
    unsigned nth;
    int code;
  };
  const Case cases[] = {
      {"no memory for the output buffer", Operation::kAllocate, 1, 1},
      {"the archive cannot be opened", Operation::kOpen, 1, 2},
      {"the header cannot be read", Operation::kRead, 1, 3},
      {"the NEW name's folder cannot be opened: nothing there to keep", Operation::kOpen, 2, 7},
      {"the file at the NEW name cannot be opened", Operation::kOpen, 3, 7},
      // In place, OLD's folder is NEW's, and NEW is rebuilt while OLD is
      // summed.
      {"the NEW file cannot be started", Operation::kOpen, 4, 8},
      {"NEW cannot be read back for its CRC-32", Operation::kOpen, 5, 9},
      {"a write of NEW fails", Operation::kWrite, 1, 9},
      {"no memory for the control stream", Operation::kAllocate, 2, 9},
      {"NEW does not reach the disk", Operation::kSync, 1, 9},
      {"the backup link is refused", Operation::kLink, 1, 7},
      {"NEW cannot take its name", Operation::kMove, 1, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(install([&] { memory_files::fail_nth(c.operation, c.nth); }), c.code);
    expect_untouched();
  }
}

TEST_F(InstallerFailure, UnexaminedStepsStillInstall) {
  for (Operation operation : {Operation::kStamp, Operation::kChangeMode}) {
    EXPECT_EQ(install([&] { memory_files::fail_nth(operation, 1); }), 0);
    EXPECT_EQ(file("FOO.DLL"), text(kNew));
    EXPECT_EQ(file("FOO.OLD"), text(kOld));
  }
}

TEST_F(InstallerFailure, AFullDiskChangesNothing) {
  EXPECT_EQ(install([] { memory_files::limit_space(kPatch.size() + kOld.size() + 100000); }), 9);
  expect_untouched();
}

// OLD cut short by another program while it is decoded: the lost pages end
// decoding, and no name changes. In place, OLD is summed beside its
// decoding, here after it: the sum finds it wrong.
TEST_F(InstallerFailure, OldCutShortWhileDecodingChangesNothing) {
  // Mappings of a clean run: OLD, then the archive, for decoding.
  EXPECT_EQ(install([] { memory_files::after_nth_map(2, [] { memory_files::cut_short("FOO.DLL", 10); }); }), 6);
  EXPECT_TRUE(file("FOO.DLL") == text(kOld).substr(0, 10)) << "as the other program left it";
  EXPECT_EQ(memory_files::names(), (std::vector<std::string>{"FOO.DLL", "patch"}));
  EXPECT_EQ(memory_files::live_views(), 0) << "a view left mapped";
}

TEST_F(InstallerFailure, FilesThatCannotBeMappedChangeNothing) {
  // OLD or the archive unmapped leave NEW wrong (the CRC-32 passes read
  // their files and map nothing).
  for (unsigned nth : {1u, 2u}) {
    EXPECT_EQ(install([&] { memory_files::fail_nth(Operation::kMap, nth); }), 9) << nth;
    expect_untouched();
  }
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
// when it returns, and has either installed NEW with OLD kept as its backup
// or changed nothing.
TEST_F(InstallerFailure, AnyFailingStepInstallsOrChangesNothing) {
  unsigned clean_calls[static_cast<int>(Operation::kCount)];
  ASSERT_EQ(install([] {}), 0);
  EXPECT_EQ(file("FOO.DLL"), text(kNew));
  for (int op = 0; op < static_cast<int>(Operation::kCount); ++op)
    clean_calls[op] = memory_files::calls(static_cast<Operation>(op));
  EXPECT_GT(clean_calls[static_cast<int>(Operation::kRead)], 1u) << "the archive's header and control stream";
  EXPECT_EQ(clean_calls[static_cast<int>(Operation::kMap)], 2u) << "OLD and the archive, for decoding";

  for (int op = 0; op < static_cast<int>(Operation::kCount); ++op) {
    for (unsigned nth : calls_to_fail(clean_calls[op])) {
      SCOPED_TRACE("operation " + std::to_string(op) + ", call " + std::to_string(nth));
      const int code = install([&] { memory_files::fail_nth(static_cast<Operation>(op), nth); });
      EXPECT_TRUE(code >= 0 && code <= 12 && code != 5) << code;
      if (code == 0) {
        EXPECT_EQ(file("FOO.DLL"), text(kNew));
        EXPECT_EQ(file("FOO.OLD"), text(kOld));
      } else {
        expect_untouched();
      }
    }
  }
}

}  // namespace
