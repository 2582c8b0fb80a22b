// What a killed release left in a folder the next release there removes,
// and only that: a temporary name holding a regular file of the caller's,
// with no other link, that no running release holds.
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <sstream>
#include <string>

#include "tests/replace/replace_runner.h"
#include "tests/support/program_runner.h"

namespace replace_test {
namespace {

namespace fs = std::filesystem;
using test_support::run_shell;
using test_support::RunResult;
using test_support::ScratchDir;
using test_support::shell_quote;

struct LeftoverCase {
  const char* label;
  const char* setup;  // shell commands in the scratch folder, beside the file `program`
  bool removed;
  const char* launcher;  // what `replace` is run through, or empty
  bool needs_root;
};

const LeftoverCase kLeftoverCases[] = {
    {"OursFromAKilledRun", "head -c 5000 /dev/urandom >.release-a1B2c3", true, "", false},
    {"OursWithTheModeOfItsFile", "touch .release-a1B2c3 && chmod 4755 .release-a1B2c3", true, "", false},
    {"AnotherUsers", "touch .release-a1B2c3 && chown 65534 .release-a1B2c3", false, "", true},
    {"LinkedElsewhere", "touch .release-a1B2c3 && ln .release-a1B2c3 kept", false, "", false},
    {"ALink", "ln -s program .release-a1B2c3", false, "", false},
    {"AFolder", "mkdir .release-a1B2c3", false, "", false},
    {"AFifo", "mkfifo .release-a1B2c3", false, "", false},
    {"NamesOfAnotherShape", "touch .release-a1B2c .release-a1B2c3d .release-a1B2-3 release-a1B2c3", false, "", false},
    // The lock of a release at work, here held by flock(1) around the run.
    {"HeldByARunningRelease", "touch .release-a1B2c3", false, "flock .release-a1B2c3", false},
};

// Names the case in test output.
void PrintTo(const LeftoverCase& c, std::ostream* out) { *out << c.label; }

// The snapshot's lines but those of names that start with `prefix`.
std::string without(const std::string& snapshot, const std::string& prefix) {
  std::istringstream lines(snapshot);
  std::string kept;
  for (std::string line; std::getline(lines, line);)
    if (line.compare(0, prefix.size(), prefix) != 0) kept += line + "\n";
  return kept;
}

class Leftovers : public testing::TestWithParam<LeftoverCase> {};

TEST_P(Leftovers, AreRemovedOnlyWhenCertainlyOurs) {
  const LeftoverCase& c = GetParam();
  if (c.needs_root && !running_as_root()) GTEST_SKIP() << "only root can give a file another owner";
  ScratchDir scratch;
  const fs::path base = fs::canonical(scratch.path());
  test_support::write_file(base / "program", "program");
  const RunResult prepared = run_shell(c.setup, base);
  ASSERT_EQ(prepared.status, 0) << prepared.err;
  const std::string before = without(folder_snapshot(base), "./program ");
  const FileFacts program = facts_of(base / "program");

  const RunResult result = run_shell(
      std::string(c.launcher) + " " + shell_quote(test_support::program_path("replace").string()) + " program", base);

  EXPECT_EQ(result.status, 0);
  EXPECT_NE(facts_of(base / "program").inode, program.inode) << "the file was not released";
  const std::string after = without(folder_snapshot(base), "./program ");
  EXPECT_EQ(after, c.removed ? without(before, "./.release-a1B2c3 ") : before);
}

INSTANTIATE_TEST_SUITE_P(Entries, Leftovers, testing::ValuesIn(kLeftoverCases),
                         [](const testing::TestParamInfo<LeftoverCase>& info) { return info.param.label; });

}  // namespace
}  // namespace replace_test
