// `replace` follows a symbolic link only where nobody else could have
// planted it: the link, and every folder on the way to it, belong to root or
// to the user who runs it. Another user's link, or any link in another
// user's folder, could send root's release to a file that a running program
// writes (a log), which would then go on writing into a file without a name:
// such a path is passed over with a word on standard error, and nothing
// changes.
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
using test_support::read_file;
using test_support::run_shell;
using test_support::RunResult;
using test_support::ScratchDir;
using test_support::shell_quote;

struct LinkCase {
  const char* label;
  // Shell commands run by root in the scratch folder, which holds root's
  // file `log`. $EVE is the other user's id, $AS_EVE runs a command as her.
  const char* setup;
  const char* argument;  // in the scratch folder
  const char* target;    // the file the link leads to, in the scratch folder
  bool run_by_eve;       // rather than by root
  // Standard error, with $PATH the argument's full path and $EVE her id;
  // empty where the link is followed and the target released.
  const char* message;
};

const LinkCase kLinkCases[] = {
    {"HersInAStickyFolder", "mkdir -m 1777 shared && $AS_EVE ln -s ../log shared/libvendor.so", "shared/libvendor.so",
     "log", false, "replace: passed over $PATH: the link libvendor.so belongs to user $EVE\n"},
    {"RootsInAStickyFolder", "mkdir -m 1777 shared && ln -s ../log shared/libvendor.so", "shared/libvendor.so", "log",
     false, ""},
    // She may put any link of root's in her folder: by a hard link to it, or
    // by renaming a folder of root's that holds one.
    {"RootsInAFolderOfHers", "mkdir hers && ln -s ../log hers/libvendor.so && chown $EVE hers",
     "hers/libvendor.so", "log", false, "replace: passed over $PATH: the link libvendor.so is in a folder of user $EVE\n"},
    {"RootsBeyondAFolderOfHers", "mkdir -p hers/lib && ln -s ../../log hers/lib/libvendor.so && chown $EVE hers",
     "hers/lib/libvendor.so", "log", false,
     "replace: passed over $PATH: the link libvendor.so is in a folder of user $EVE\n"},
    {"TheCallersOwn",
     "mkdir -m 1777 shared && $AS_EVE sh -c 'echo hers >shared/mine && ln -s mine shared/libvendor.so'",
     "shared/libvendor.so", "shared/mine", true, ""},
    // A link to a folder, then three links to files, absolute and relative.
    {"ChainOfRoots",
     "mkdir -m 1777 shared && ln -s \"$(pwd -P)/log\" shared/c && ln -s c shared/b && ln -s ./b shared/libvendor.so"
     " && ln -s shared lib",
     "lib/libvendor.so", "log", false, ""},
    {"ChainThroughOneOfHers",
     "mkdir -m 1777 shared && ln -s ../log shared/c && $AS_EVE ln -s c shared/b && ln -s b shared/libvendor.so",
     "shared/libvendor.so", "log", false, "replace: passed over $PATH: the link b belongs to user $EVE\n"},
    // A line end in a name must not let it pass for two lines.
    {"HersWithALineEndInItsName", "mkdir -m 1777 shared && $AS_EVE ln -s ../log \"shared/lib$(printf '\\nx')\"",
     "shared/lib\nx", "log", false, "replace: passed over $PATH_SHOWN: the link lib\\x0ax belongs to user $EVE\n"},
};

// Names the case in test output.
void PrintTo(const LinkCase& c, std::ostream* out) { *out << c.label; }

std::string replaced(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// The folder's snapshot without the line of `name`, whose inode a release
// changes.
std::string snapshot_but(const fs::path& folder, const std::string& name) {
  std::istringstream lines(folder_snapshot(folder));
  std::string kept;
  for (std::string line; std::getline(lines, line);)
    if (line.rfind("./" + name + " ", 0) != 0) kept += line + "\n";
  return kept;
}

class PlantedLink : public testing::TestWithParam<LinkCase> {};

TEST_P(PlantedLink, IsFollowedOnlyWhereNobodyElseCouldHavePlantedIt) {
  const LinkCase& c = GetParam();
  if (!running_as_root()) GTEST_SKIP() << "only root can act as another user";
  const std::string eve = free_user_id();
  if (eve.empty()) GTEST_SKIP() << "no free user id to make a user of";
  ScratchDir scratch;
  const fs::path base = fs::canonical(scratch.path());
  const RunResult prepared =
      run_shell("chmod 755 . && echo log >log && EVE=" + eve + " AS_EVE=" + shell_quote(as_user(eve)) + " && " +
                    c.setup,
                base);
  ASSERT_EQ(prepared.status, 0) << prepared.err;
  const fs::path argument = base / c.argument;
  const fs::path target = base / c.target;
  const std::string contents = read_file(target);  // first: a first read may change the access time
  const FileFacts before = facts_of(target);
  const std::string others_before = snapshot_but(base, c.target);
  const std::string all_before = folder_snapshot(base);

  const RunResult result = run_shell((c.run_by_eve ? as_user(eve) + " " : std::string()) +
                                         shell_quote(test_support::program_path("replace").string()) + " " +
                                         shell_quote(argument.string()),
                                     base);

  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, "");
  const std::string shown = replaced(argument.string(), "\n", "\\x0a");
  EXPECT_EQ(result.err, replaced(replaced(replaced(c.message, "$PATH_SHOWN", shown), "$PATH", argument.string()),
                                 "$EVE", eve));
  if (*c.message) {
    // Passed over: the file keeps its inode, and nothing else changes.
    EXPECT_EQ(folder_snapshot(base), all_before);
  } else {
    // Released through the links, which stay as they were.
    EXPECT_NE(facts_of(target).inode, before.inode);
    EXPECT_TRUE(same_but_inode(facts_of(target), before));
    EXPECT_EQ(read_file(target), contents);
    EXPECT_EQ(snapshot_but(base, c.target), others_before);
  }
}

INSTANTIATE_TEST_SUITE_P(Links, PlantedLink, testing::ValuesIn(kLinkCases),
                         [](const testing::TestParamInfo<LinkCase>& info) { return info.param.label; });

}  // namespace
}  // namespace replace_test
