// Two copies of a patch started in one folder at once, as happens when a user
// starts it twice. One install at a time per folder: the second waits for the
// first, then finds its work done.
#include <gtest/gtest.h>

#include <string>

#include "tests/program/install_folder.h"

namespace {

using namespace test_support;

constexpr size_t kMiB = 1024 * 1024;

TEST(ConcurrentInstalls, OneInstallsTheOtherFindsItDone) {
  // Large enough that both copies are at work at once unless one waits.
  const Bytes old_bytes = sample_bytes(4 * kMiB, 91);
  Bytes new_bytes = old_bytes;
  for (size_t at = 1000; at < new_bytes.size(); at += 100003) new_bytes[at] ^= 0x33;
  InstallFolder folder;
  write_patch(folder.dir / "patch", {module_for("FOO.DLL", "FOO.DLL", old_bytes, new_bytes)}, stub_path());

  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    folder.clear();
    folder.put("FOO.DLL", old_bytes);
    // Both copies are started while the test holds the folder's lock, so
    // that they start their installs together once it lets go.
    const RunResult r = run_shell(
        "exec 9<.; flock 9\n"
        "{ setsid ./patch 9<&- >/dev/null 2>&1; echo $?; } &\n"
        "{ setsid ./patch 9<&- >/dev/null 2>&1; echo $?; } &\n"
        "sleep 0.3; flock -u 9; exec 9<&-; wait",
        folder.dir.path());
    EXPECT_TRUE(r.out == "1\n11\n" || r.out == "11\n1\n") << "exit statuses:\n" << r.out;
    EXPECT_TRUE(folder.holds("FOO.DLL", new_bytes));
    EXPECT_TRUE(folder.holds("FOO.OLD", old_bytes));
    EXPECT_EQ(folder.names(), (std::vector<std::string>{"FOO.DLL", "FOO.OLD"}));
  }
}

}  // namespace
