// What `replace` cannot release it passes over without a word, and leaves
// the folder exactly as it was: the original untouched, no temporary file.
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>

#include "tests/replace/replace_runner.h"
#include "tests/support/program_runner.h"

namespace replace_test {
namespace {

namespace fs = std::filesystem;
using test_support::run_shell;
using test_support::RunResult;
using test_support::ScratchDir;

struct PassedOverCase {
  const char* label;
  const char* setup;  // shell commands in the scratch folder
  const char* argument;
  bool unprivileged;  // run as the user nobody when the tests run as root
  bool needs_root;
};

const PassedOverCase kPassedOverCases[] = {
    {"Folder", "mkdir folder", "folder", false, false},
    {"LinkToAFolder", "mkdir folder && ln -s folder link", "link", false, false},
    // Opening a FIFO for reading would wait for a writer.
    {"Fifo", "mkfifo pipe", "pipe", false, false},
    {"MissingFile", "true", "missing", false, false},
    {"DanglingLink", "ln -s missing link", "link", false, false},
    {"LinkToItself", "ln -s loop loop", "loop", false, false},
    {"EmptyPath", "true", "", false, false},
    {"FileInAFolderTheCallerCannotWrite", "mkdir locked && echo data >locked/file && chmod 555 locked",
     "locked/file", true, false},
    // The copy is made and filled before setting the capability fails: the
    // failure comes late, and the temporary file must still go.
    {"CapabilityTheCallerMayNotSet",
     "mkdir own && cp /bin/sleep own/prog && chown -R 65534:65534 own && setcap cap_net_raw+ep own/prog",
     "own/prog", true, true},
    // A caller outside the file's group loses the set-group-id bit on chmod
    // without an error; a copy without it must not take the file's place.
    {"SetGroupIdTheCallerCannotKeep",
     "mkdir shared && chown 65534:0 shared && chmod 2777 shared && cp /bin/sleep shared/prog"
     " && chown 65534:0 shared/prog && chmod 2755 shared/prog",
     "shared/prog", true, true},
};

// Names the case in test output.
void PrintTo(const PassedOverCase& c, std::ostream* out) { *out << c.label; }

class PassedOver : public testing::TestWithParam<PassedOverCase> {};

TEST_P(PassedOver, SilentlyAndWithoutATrace) {
  const PassedOverCase& c = GetParam();
  if (c.needs_root && !running_as_root()) GTEST_SKIP() << "only root can set this up";
  ScratchDir scratch;
  const fs::path base = fs::canonical(scratch.path());
  // The unprivileged run must be able to reach into the folder.
  const RunResult prepared = run_shell(std::string("chmod 755 . && ") + c.setup, base);
  ASSERT_EQ(prepared.status, 0) << prepared.err;
  const std::string before = folder_snapshot(base);

  const RunResult result = run_replace({c.argument}, base, c.unprivileged);

  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(folder_snapshot(base), before);
}

INSTANTIATE_TEST_SUITE_P(Arguments, PassedOver, testing::ValuesIn(kPassedOverCases),
                         [](const testing::TestParamInfo<PassedOverCase>& info) { return info.param.label; });

}  // namespace
}  // namespace replace_test
