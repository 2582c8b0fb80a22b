// `replace` run by root on a path through a folder that a hostile user owns.
// While it runs, she keeps exchanging two names in her folder: a folder with
// a program of hers, and a link to a folder of root's with root's program.
// The path then leads now to her program, now through her link to root's,
// which is never followed: her program may be released, as itself, and
// root's is passed over with a word. Her program must never take the place
// of root's, and no copy may be left in either folder.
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
using test_support::run_shell;
using test_support::RunResult;
using test_support::ScratchDir;
using test_support::shell_quote;

// Enough runs that the old way of looking the path up again at every step
// lost many of them; few enough to take seconds.
constexpr int kRuns = 300;

TEST(HostileRenames, NeverPutAFileInAnotherFolder) {
  if (!running_as_root()) GTEST_SKIP() << "only root can act as another user";
  const std::string eve = free_user_id();
  if (eve.empty()) GTEST_SKIP() << "no free user id to make a user of";
  const std::string as_eve = as_user(eve);

  ScratchDir scratch;
  const fs::path base = fs::canonical(scratch.path());
  const fs::path victim = base / "victim";
  const fs::path hers = base / "x";
  fs::copy_file(test_support::program_path("name_swapper"), base / "swapper");
  const RunResult prepared = run_shell(
      "chmod 755 . && mkdir victim x x/d && printf root >victim/tool && chmod 755 victim/tool"
      " && printf eve >x/d/tool && chmod 755 x/d/tool && chown -R " + eve + ":" + eve + " x && " + as_eve +
          " ln -s " + shell_quote(victim.string()) + " x/link",
      base);
  ASSERT_EQ(prepared.status, 0) << prepared.err;
  const FileFacts victim_before = facts_of(victim / "tool");
  const FileFacts hers_before = facts_of(hers / "d" / "tool");

  {
    RunningProgram swapper(base / "swapper",
                           shell_quote((hers / "d").string()) + " " + shell_quote((hers / "link").string()), as_eve);
    // Every run ends with status 0, and says nothing but that it did not
    // follow her link.
    const RunResult runs = run_shell("i=0; while [ $i -lt " + std::to_string(kRuns) + " ]; do " +
                                         shell_quote(test_support::program_path("replace").string()) + " " +
                                         shell_quote((hers / "d" / "tool").string()) +
                                         " || echo \"status $?\" >&2; i=$((i + 1)); done",
                                     base);
    EXPECT_EQ(runs.out, "");
    const std::string not_followed =
        "replace: passed over " + (hers / "d" / "tool").string() + ": the link d belongs to user " + eve + "\n";
    std::string said = runs.err;
    for (size_t at = said.find(not_followed); at != std::string::npos; at = said.find(not_followed, at))
      said.erase(at, not_followed.size());
    EXPECT_EQ(said, "") << runs.err.substr(0, 1000);
    ASSERT_TRUE(swapper.alive()) << "the names were not swapped all along";
  }

  // Root's folder holds root's program alone, as it was.
  EXPECT_EQ(names_in(victim), std::vector<std::string>{"tool"});
  EXPECT_EQ(read_file(victim / "tool"), "root");
  EXPECT_TRUE(same_but_inode_and_access_time(facts_of(victim / "tool"), victim_before));
  EXPECT_EQ(facts_of(victim / "tool").inode, victim_before.inode) << "her link was followed";
  // Hers holds her folder, whichever name it has now, and her link; the
  // folder holds her program alone, and nothing of root's is anywhere.
  const fs::path folder = fs::is_symlink(hers / "d") ? hers / "link" : hers / "d";
  EXPECT_EQ(names_in(hers), (std::vector<std::string>{"d", "link"}));
  EXPECT_EQ(names_in(folder), std::vector<std::string>{"tool"});
  EXPECT_EQ(read_file(folder / "tool"), "eve");
  EXPECT_TRUE(same_but_inode_and_access_time(facts_of(folder / "tool"), hers_before));
  EXPECT_EQ(run_shell("find . -user 0", hers).out, "");
  // Once the names stand still, a run through her folder does its work: her
  // program is released as itself (during the race, most runs meet her link
  // or a name on the move, and may release nothing).
  const FileFacts hers_after_race = facts_of(folder / "tool");
  const RunResult still = run_shell(shell_quote(test_support::program_path("replace").string()) + " " +
                                        shell_quote((folder / "tool").string()),
                                    base);
  EXPECT_EQ(still.err, "");
  EXPECT_NE(facts_of(folder / "tool").inode, hers_after_race.inode);
  EXPECT_TRUE(same_but_inode_and_access_time(facts_of(folder / "tool"), hers_before));
}

}  // namespace
}  // namespace replace_test
