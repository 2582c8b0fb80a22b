// Every golden archive through the real patch program: put behind the
// program under test, in a scratch folder, each run of its `.expect` file.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "tests/golden/expectation.h"
#include "tests/golden/golden_archive.h"
#include "tests/program/patch_runner.h"

namespace {

using namespace test_support;
namespace fs = std::filesystem;

const fs::path kGolden = DELTA_GOLDEN_DIR;

// "accept/in_place.zop" and the like, accepted and rejected alike.
std::vector<std::string> golden_files(const std::string& extension) {
  std::vector<std::string> names;
  for (const std::string folder : {"accept", "reject"})
    for (const auto& entry : fs::directory_iterator(kGolden / folder))
      if (entry.path().extension() == extension) names.push_back(folder + "/" + entry.path().filename().string());
  // Directory order is unspecified; sorting keeps the tests in the same order everywhere.
  std::sort(names.begin(), names.end());
  return names;
}

// Sorted so that the result can be compared with a run's expected names; the patch itself is left
// out because no file line lists it.
std::vector<std::string> files_in(const ScratchDir& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir.path()))
    if (entry.path().filename() != "patch") names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The patch: the program under test, zero bytes up to kStubRoom, the archive.
void make_patch(const fs::path& archive, const fs::path& patch) {
  // A larger program would be cut by the resize below. The ASSERT leaves only this function, so
  // the caller wraps the call in ASSERT_NO_FATAL_FAILURE.
  ASSERT_LE(fs::file_size(stub_path()), golden::kStubRoom) << "the program outgrew the golden archives' room";
  fs::copy_file(stub_path(), patch);
  // Must precede the append: the archive then starts at byte 4194304, where its module offsets
  // expect it.
  fs::resize_file(patch, golden::kStubRoom);
  // The temporary stream closes at the end of the statement, so the bytes are written out before
  // the patch is run.
  std::ofstream(patch, std::ios::binary | std::ios::app) << read_file(archive);
  fs::permissions(patch, fs::perms::owner_all);
}

class GoldenArchive : public ::testing::TestWithParam<std::string> {};

TEST_P(GoldenArchive, RunsAsExpected) {
  const fs::path archive = kGolden / GetParam();
  const golden::Expectation expected = golden::read_expectation(fs::path(archive).replace_extension(".expect"));
  ASSERT_FALSE(expected.runs.empty());
  ScratchDir dir;
  ASSERT_NO_FATAL_FAILURE(make_patch(archive, dir / "patch"));
  for (const golden::ExpectedRun& run : expected.runs) {
    SCOPED_TRACE("run " + run.arguments);
    // Each run starts from the put files alone; nothing an earlier run wrote carries over, and
    // only the patch stays.
    for (const std::string& name : files_in(dir)) fs::remove_all(dir / name);
    for (const auto& [name, source] : expected.puts) fs::copy_file(kGolden / "files" / source, dir / name);

    const RunResult r = run_patch(dir, run.arguments);
    EXPECT_EQ(r.status, run.status);
    EXPECT_EQ(r.out, run.out);
    EXPECT_EQ(r.err, run.err);
    std::vector<std::string> names;
    for (const golden::ExpectedFile& file : run.files) {
      names.push_back(file.name);
      // A missing file is not read here; the comparison of names after the loop reports it.
      if (file.source != "*" && fs::exists(dir / file.name)) {
        // EXPECT_TRUE on the comparison keeps binary contents out of the failure message.
        EXPECT_TRUE(read_file(dir / file.name) == read_file(kGolden / "files" / file.source))
            << file.name << " does not hold " << file.source;
      }
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(files_in(dir), names);
  }
}

// Test names may not hold a slash or a dot, so accept/in_place.zop becomes accept_in_place.
INSTANTIATE_TEST_SUITE_P(, GoldenArchive, ::testing::ValuesIn(golden_files(".zop")),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                           std::string name = fs::path(info.param).replace_extension().string();
                           std::replace(name.begin(), name.end(), '/', '_');
                           return name;
                         });

// An expectation without its archive would never be run.
TEST(GoldenFolder, EveryExpectationHasItsArchive) {
  // The other direction needs no check: an archive without its expectation makes read_expectation
  // throw in that archive's own test.
  for (const std::string& expect : golden_files(".expect"))
    EXPECT_TRUE(fs::exists(fs::path(kGolden / expect).replace_extension(".zop"))) << expect;
}

}  // namespace
