// A program file that a process is running: `replace` frees its name for
// writing, whether named directly or through a symbolic link, while the
// process runs on from the file it started with.
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "tests/replace/replace_runner.h"
#include "tests/support/program_runner.h"

namespace replace_test {
namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::run_shell;
using test_support::RunResult;
using test_support::ScratchDir;

struct NamingCase {
  const char* label;
  const char* argument;  // in the scratch folder, which holds bin/prog and links/prog -> ../bin/prog
};

const NamingCase kNamingCases[] = {
    {"ByItsPath", "bin/prog"},
    {"ThroughALinkInAnotherFolder", "links/prog"},
};

// Names the case in test output.
void PrintTo(const NamingCase& c, std::ostream* out) { *out << c.label; }

class RunningProgramRelease : public testing::TestWithParam<NamingCase> {};

TEST_P(RunningProgramRelease, FreesTheFileAndKeepsEverythingButTheInode) {
  ScratchDir scratch;
  const fs::path base = fs::canonical(scratch.path());
  const fs::path bin = base / "bin";
  const fs::path links = base / "links";
  const fs::path program = bin / "prog";
  fs::create_directory(bin);
  fs::create_directory(links);
  fs::copy_file("/bin/sleep", program);
  ASSERT_EQ(run_shell("chmod 750 prog && touch -m -d '2002-03-04 05:06:07.987654321' prog", bin).status, 0);
  fs::create_symlink("../bin/prog", links / "prog");

  RunningProgram running(program, "1000");
  ASSERT_FALSE(opens_for_writing(program)) << "a running program's file should be busy";
  // Taken once the process runs: starting it may have set the access time.
  const std::string contents = read_file(program);
  const FileFacts before = facts_of(program);

  const RunResult result = run_replace({(base / GetParam().argument).string()}, base);

  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "");
  const FileFacts after = facts_of(program);
  EXPECT_NE(after.inode, before.inode);
  EXPECT_TRUE(same_but_inode(after, before));
  EXPECT_EQ(read_file(program), contents);
  EXPECT_TRUE(opens_for_writing(program));
  EXPECT_TRUE(running.alive());
  EXPECT_EQ(running.executable(), program.string() + " (deleted)");
  EXPECT_EQ(names_in(bin), std::vector<std::string>{"prog"});
  EXPECT_EQ(names_in(links), std::vector<std::string>{"prog"});
  EXPECT_TRUE(fs::is_symlink(links / "prog"));
  EXPECT_EQ(fs::read_symlink(links / "prog"), "../bin/prog");
}

INSTANTIATE_TEST_SUITE_P(Naming, RunningProgramRelease, testing::ValuesIn(kNamingCases),
                         [](const testing::TestParamInfo<NamingCase>& info) { return info.param.label; });

}  // namespace
}  // namespace replace_test
