// What a released file keeps besides its contents: permission bits with the
// set-id bits, owner and group, times to the nanosecond, and extended
// attributes, among them file capabilities and access lists.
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

struct AttributeCase {
  const char* label;
  const char* owner;       // for chown, or empty
  const char* mode;        // for chmod
  const char* capability;  // for setcap, or empty
  bool needs_root;
};

// A change of owner and every write clear the set-id bits and the file
// capability, so these catch a copy that sets them too early.
const AttributeCase kAttributeCases[] = {
    {"ReadOnly", "", "444", "", false},
    {"SetUserAndGroupId", "", "6755", "", false},
    {"SetUserIdOfAnotherUser", "65534:65534", "4755", "", true},
    {"SetGroupIdOfAnotherGroup", ":65534", "2750", "", true},
    {"CapabilityOfAnotherUser", "65534:65534", "755", "cap_net_raw+ep", true},
};

// Names the case in test output.
void PrintTo(const AttributeCase& c, std::ostream* out) { *out << c.label; }

class KeptAttributes : public testing::TestWithParam<AttributeCase> {};

TEST_P(KeptAttributes, SurviveTheRelease) {
  const AttributeCase& c = GetParam();
  if (c.needs_root && !running_as_root()) GTEST_SKIP() << "only root can give a file another owner or a capability";
  ScratchDir scratch;
  const fs::path base = fs::canonical(scratch.path());
  fs::copy_file("/bin/sleep", base / "prog");
  std::string setup = "chmod " + std::string(c.mode) + " prog";
  if (*c.owner) setup = "chown " + std::string(c.owner) + " prog && " + setup;
  if (*c.capability) setup += " && setcap " + std::string(c.capability) + " prog";
  setup +=
      " && touch -a -d '2001-02-03 04:05:06.123456789' prog"
      " && touch -m -d '2002-03-04 05:06:07.987654321' prog";
  const RunResult prepared = run_shell(setup, base);
  ASSERT_EQ(prepared.status, 0) << prepared.err;
  const std::string contents = read_file(base / "prog");
  const FileFacts before = facts_of(base / "prog");
  const std::string capability_before = run_shell("getcap prog", base).out;

  const RunResult result = run_replace({(base / "prog").string()}, base);

  EXPECT_EQ(result.status, 0);
  const FileFacts after = facts_of(base / "prog");
  EXPECT_NE(after.inode, before.inode);
  EXPECT_EQ(after.mode, before.mode);
  EXPECT_EQ(after.owner, before.owner);
  EXPECT_EQ(after.group, before.group);
  EXPECT_EQ(after.access_time, before.access_time);
  EXPECT_EQ(after.modify_time, before.modify_time);
  EXPECT_EQ(run_shell("getcap prog", base).out, capability_before);
  EXPECT_EQ(read_file(base / "prog"), contents);
  EXPECT_EQ(names_in(base), std::vector<std::string>{"prog"});
}

INSTANTIATE_TEST_SUITE_P(Files, KeptAttributes, testing::ValuesIn(kAttributeCases),
                         [](const testing::TestParamInfo<AttributeCase>& info) { return info.param.label; });

// A new file takes an access list from its folder's default list: the copy
// must end with the original's list, or with none when the original had none,
// lest the release give others access.
TEST(KeptAccessLists, AreThoseOfTheOriginal) {
  ScratchDir scratch;
  const fs::path base = fs::canonical(scratch.path());
  if (run_shell("command -v setfacl", base).status != 0) GTEST_SKIP() << "setfacl is not installed";
  test_support::write_file(base / "without", "without");
  const RunResult prepared = run_shell("setfacl -d -m u:65534:rwx . && echo with >with", base);
  ASSERT_EQ(prepared.status, 0) << prepared.err;
  const std::string lists_before = run_shell("getfacl -c without with", base).out;
  const FileFacts without = facts_of(base / "without");
  const FileFacts with = facts_of(base / "with");

  const RunResult result = run_replace({(base / "without").string(), (base / "with").string()}, base);

  EXPECT_EQ(result.status, 0);
  EXPECT_NE(facts_of(base / "without").inode, without.inode);
  EXPECT_NE(facts_of(base / "with").inode, with.inode);
  EXPECT_EQ(run_shell("getfacl -c without with", base).out, lists_before);
}

}  // namespace
}  // namespace replace_test
