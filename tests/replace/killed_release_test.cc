// `replace` killed at a random instant: the file stays whole at its name, a
// copy is never left half made under any name, and whatever the killed run
// did leave, the next run in that folder clears. Both on a file system that
// makes unnamed files and, through a FUSE mount that does not, where the copy
// has a temporary name from the start.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "tests/replace/replace_runner.h"
#include "tests/support/program_runner.h"

namespace replace_test {
namespace {

namespace fs = std::filesystem;
using test_support::run_shell;
using test_support::RunResult;
using test_support::ScratchDir;
using test_support::shell_quote;

constexpr int kKills = 12;
// A release of the file takes tens of milliseconds, through FUSE a few
// hundred: kills come from before it starts to well into it, or after.
constexpr int kLatestKillMicroseconds = 150000;

// File systems that make unnamed files (O_TMPFILE) on every kernel that
// runs these tests.
bool makes_unnamed_files(const fs::path& folder) {
  const std::string type = run_shell("stat -f -c %T .", folder).out;
  for (const char* known : {"ext2/ext3\n", "tmpfs\n", "xfs\n", "btrfs\n"})
    if (type == known) return true;
  return false;
}

// A FUSE mount of one folder onto another, which makes no unnamed files;
// unmounted when the object goes.
class BindMount {
 public:
  BindMount(const fs::path& from, const fs::path& onto) : onto_(onto) {
    mounted_ = run_shell("bindfs " + shell_quote(from.string()) + " " + shell_quote(onto.string()), from).status == 0;
  }
  ~BindMount() {
    if (mounted_) run_shell("umount " + shell_quote(onto_.string()), fs::current_path());
  }
  BindMount(const BindMount&) = delete;
  BindMount& operator=(const BindMount&) = delete;
  bool mounted() const { return mounted_; }

 private:
  fs::path onto_;
  bool mounted_ = false;
};

struct KillCase {
  const char* label;
  bool through_fuse;
};

const KillCase kKillCases[] = {
    {"WhereCopiesAreUnnamed", false},
    {"WhereCopiesAreNamed", true},
};

// Names the case in test output.
void PrintTo(const KillCase& c, std::ostream* out) { *out << c.label; }

class KilledRelease : public testing::TestWithParam<KillCase> {};

TEST_P(KilledRelease, LeavesNothingTheNextRunDoesNotClear) {
  if (GetParam().through_fuse && !running_as_root()) GTEST_SKIP() << "only root can mount here";
  ScratchDir scratch;
  const fs::path base = fs::canonical(scratch.path());
  fs::create_directory(base / "disk");
  fs::create_directory(base / "mount");
  const fs::path reference = base / "reference";
  const RunResult prepared = run_shell(
      "head -c 8M /dev/urandom >reference && cp reference disk/program && chmod 750 disk/program"
      " && touch -m -d '2002-03-04 05:06:07.987654321' disk/program",
      base);
  ASSERT_EQ(prepared.status, 0) << prepared.err;
  std::unique_ptr<BindMount> mount;
  if (GetParam().through_fuse) {
    mount = std::make_unique<BindMount>(base / "disk", base / "mount");
    if (!mount->mounted()) GTEST_SKIP() << "cannot mount a FUSE file system here (is bindfs installed?)";
  }
  const fs::path folder = base / (GetParam().through_fuse ? "mount" : "disk");
  const fs::path program = folder / "program";
  const FileFacts before = facts_of(program);
  const bool unnamed = makes_unnamed_files(folder);
  const std::string release = shell_quote(test_support::program_path("replace").string()) + " program";
  const std::string whole = "cmp -s program " + shell_quote(reference.string());

  std::mt19937 random{std::random_device{}()};
  std::uniform_int_distribution<int> delay(0, kLatestKillMicroseconds);
  for (int kill = 0; kill < kKills; ++kill) {
    const int microseconds = delay(random);
    SCOPED_TRACE("killed after " + std::to_string(microseconds) + " microseconds");
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%d.%06d", microseconds / 1000000, microseconds % 1000000);
    run_shell(release + " & pid=$!; sleep " + seconds + "; kill -9 $pid 2>/dev/null; wait $pid", folder);

    EXPECT_EQ(run_shell(whole, folder).status, 0) << "the file is not whole";
    EXPECT_TRUE(same_but_inode_and_access_time(facts_of(program), before));
    std::vector<std::string> left = names_in(folder);
    left.erase(std::remove(left.begin(), left.end(), "program"), left.end());
    EXPECT_LE(left.size(), 1u);
    // An unnamed copy gets a name only once it is finished.
    for (const std::string& name : left) {
      if (!unnamed) continue;
      EXPECT_EQ(run_shell("cmp -s " + shell_quote(name) + " " + shell_quote(reference.string()), folder).status, 0)
          << name << " is a copy left half made";
    }

    run_shell(release, folder);
    EXPECT_EQ(names_in(folder), std::vector<std::string>{"program"});
    EXPECT_EQ(run_shell(whole, folder).status, 0) << "the file is not whole";
  }
}

INSTANTIATE_TEST_SUITE_P(FileSystems, KilledRelease, testing::ValuesIn(kKillCases),
                         [](const testing::TestParamInfo<KillCase>& info) { return info.param.label; });

}  // namespace
}  // namespace replace_test
