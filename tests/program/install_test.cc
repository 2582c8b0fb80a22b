#include <gtest/gtest.h>

#include "tests/support/program_runner.h"
#include "tests/support/test_patch.h"

namespace {

using namespace test_support;

TEST(Smoke, InstallsOneModule) {
  ScratchDir dir;
  const Bytes old_bytes = sample_bytes(5000, 1);
  Bytes new_bytes = old_bytes;
  new_bytes[100] ^= 0x55;
  write_file(dir / "FOO.DLL", std::string(old_bytes.begin(), old_bytes.end()));
  write_patch(dir / "patch", {module_for("FOO.DLL", "FOO.DLL", old_bytes, new_bytes)}, stub_path());
  RunResult r = run_shell("./patch", dir.path());
  std::cerr << r.err << r.out;
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(read_file(dir / "FOO.DLL"), std::string(new_bytes.begin(), new_bytes.end()));
}

}  // namespace
