// A sparse file stays sparse through a release: only the ranges that hold
// data are copied, and the holes at the start, in between and at the end
// stay holes, with the file's length and every byte as they were.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/replace/replace_runner.h"
#include "tests/support/program_runner.h"

namespace replace_test {
namespace {

namespace fs = std::filesystem;
using test_support::run_shell;
using test_support::RunResult;
using test_support::ScratchDir;

constexpr long long kLength = 64LL << 20;

long long number_of(const std::string& command, const fs::path& folder) {
  return std::stoll(run_shell(command, folder).out);
}

// Bytes the file system has given the file.
long long allocated(const fs::path& folder) { return number_of("echo $(($(stat -c '%b * %B' sparse)))", folder); }

TEST(SparseFile, KeepsItsHolesAndItsBytes) {
  ScratchDir scratch;
  const fs::path base = fs::canonical(scratch.path());
  const RunResult prepared = run_shell(
      "truncate -s " + std::to_string(kLength) + " sparse"
      " && printf early | dd of=sparse bs=1M seek=8 conv=notrunc status=none"
      " && printf late | dd of=sparse bs=1M seek=40 conv=notrunc status=none",
      base);
  ASSERT_EQ(prepared.status, 0) << prepared.err;
  const long long bytes_before = allocated(base);
  if (bytes_before > kLength / 2) GTEST_SKIP() << "this file system keeps no holes";
  const std::string checksum = run_shell("cksum <sparse", base).out;
  const FileFacts before = facts_of(base / "sparse");

  const RunResult result = run_replace({(base / "sparse").string()}, base);

  EXPECT_EQ(result.status, 0);
  EXPECT_NE(facts_of(base / "sparse").inode, before.inode);
  EXPECT_EQ(number_of("stat -c %s sparse", base), kLength);
  EXPECT_EQ(run_shell("cksum <sparse", base).out, checksum);
  EXPECT_LE(allocated(base), bytes_before);
}

}  // namespace
}  // namespace replace_test
