// The inode flags of a released file (chattr): its copy has the file's own,
// not those a new file takes from its folder; and an immutable or
// append-only file, which no rename may replace, is passed over untouched.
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

std::string flags_of(const fs::path& folder) { return run_shell("lsattr -d program", folder).out; }

struct KeptFlagsCase {
  const char* label;
  const char* file_flags;    // for chattr, or empty
  const char* folder_flags;  // for chattr on the folder, which new files inherit, or empty
};

const KeptFlagsCase kKeptFlagsCases[] = {
    // No access time, no dump, synchronous writes.
    {"OfTheFile", "+AdS", ""},
    {"NotThoseOfTheFolder", "", "+AdS"},
};

// Names the case in test output.
void PrintTo(const KeptFlagsCase& c, std::ostream* out) { *out << c.label; }

class KeptFlags : public testing::TestWithParam<KeptFlagsCase> {};

TEST_P(KeptFlags, AreTheFilesOwn) {
  const KeptFlagsCase& c = GetParam();
  ScratchDir scratch;
  const fs::path base = fs::canonical(scratch.path());
  test_support::write_file(base / "program", "program");
  std::string setup = "true";
  if (*c.file_flags) setup += " && chattr " + std::string(c.file_flags) + " program";
  if (*c.folder_flags) setup += " && chattr " + std::string(c.folder_flags) + " .";
  const RunResult prepared = run_shell(setup, base);
  if (prepared.status != 0) GTEST_SKIP() << "this file system does not take these flags: " << prepared.err;
  const std::string flags = flags_of(base);
  const FileFacts before = facts_of(base / "program");

  const RunResult result = run_replace({(base / "program").string()}, base);

  EXPECT_EQ(result.status, 0);
  EXPECT_NE(facts_of(base / "program").inode, before.inode);
  EXPECT_EQ(flags_of(base), flags);
}

INSTANTIATE_TEST_SUITE_P(Flags, KeptFlags, testing::ValuesIn(kKeptFlagsCases),
                         [](const testing::TestParamInfo<KeptFlagsCase>& info) { return info.param.label; });

struct ForbiddingFlagCase {
  const char* label;
  const char* flag;  // for chattr +
};

const ForbiddingFlagCase kForbiddingFlagCases[] = {
    {"Immutable", "i"},
    {"AppendOnly", "a"},
};

// Names the case in test output.
void PrintTo(const ForbiddingFlagCase& c, std::ostream* out) { *out << c.label; }

class ForbiddingFlag : public testing::TestWithParam<ForbiddingFlagCase> {};

TEST_P(ForbiddingFlag, PassesTheFileOverUntouched) {
  const ForbiddingFlagCase& c = GetParam();
  if (!running_as_root()) GTEST_SKIP() << "only root can make a file immutable or append-only";
  ScratchDir scratch;
  const fs::path base = fs::canonical(scratch.path());
  test_support::write_file(base / "program", "program");
  const RunResult prepared = run_shell(std::string("chattr +") + c.flag + " program", base);
  if (prepared.status != 0) GTEST_SKIP() << "this file system does not take the flag: " << prepared.err;
  const std::string before = folder_snapshot(base);
  const std::string flags = flags_of(base);

  const RunResult result = run_replace({(base / "program").string()}, base);

  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(folder_snapshot(base), before);
  EXPECT_EQ(flags_of(base), flags);
  // Else the scratch folder could not be removed.
  run_shell(std::string("chattr -") + c.flag + " program", base);
}

INSTANTIATE_TEST_SUITE_P(Flags, ForbiddingFlag, testing::ValuesIn(kForbiddingFlagCases),
                         [](const testing::TestParamInfo<ForbiddingFlagCase>& info) { return info.param.label; });

}  // namespace
}  // namespace replace_test
