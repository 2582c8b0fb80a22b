// The command line of `replace`: the usage text, and arguments taken one by
// one, exactly as given, whatever becomes of each.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/replace/replace_runner.h"
#include "tests/support/program_runner.h"

namespace replace_test {
namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::RunResult;
using test_support::ScratchDir;
using test_support::write_file;

TEST(ReplaceCommandLine, WithoutArgumentsPrintsUsageAndSucceeds) {
  ScratchDir scratch;
  const RunResult result = run_replace({}, scratch.path());
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out,
            "Usage: Replace ModuleName [ModuleName ...]\r\n"
            "Note: ModuleName must be a fully qualified path.\r\n");
  EXPECT_EQ(result.err, "");
}

TEST(ReplaceCommandLine, ReleasesEveryArgumentAndPassesOverFailuresSilently) {
  ScratchDir scratch;
  const fs::path base = fs::canonical(scratch.path());
  write_file(base / "first module", "first");
  write_file(base / "last", "last");
  fs::create_directory(base / "folder");
  fs::create_directory(base / "sub");
  const FileFacts first = facts_of(base / "first module");
  const FileFacts last = facts_of(base / "last");
  const FileFacts folder = facts_of(base / "folder");

  // A name with a blank, failures in the middle (a missing file, a folder, an
  // empty path) and a relative path, which is taken from the working folder.
  const RunResult result =
      run_replace({(base / "first module").string(), "missing", "folder", "", "sub/../last"}, base);

  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "");
  EXPECT_NE(facts_of(base / "first module").inode, first.inode);
  EXPECT_NE(facts_of(base / "last").inode, last.inode);
  EXPECT_EQ(facts_of(base / "folder").inode, folder.inode);
  EXPECT_EQ(read_file(base / "first module"), "first");
  EXPECT_EQ(read_file(base / "last"), "last");
  EXPECT_EQ(names_in(base), (std::vector<std::string>{"first module", "folder", "last", "sub"}));
}

}  // namespace
}  // namespace replace_test
