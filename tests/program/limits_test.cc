// The limits a user or an administrator sets on a process (ulimit): a small
// stack, little memory, a largest file. None of them crashes the patch or
// kills it without a word: what cannot be done fails the module, which then
// leaves every name as it was.
#include <gtest/gtest.h>

#include <string>

#include "tests/program/install_folder.h"

namespace {

using namespace test_support;

const Bytes kOld = sample_bytes(3 << 20, 71);
const Bytes kNew = [] {
  Bytes b = kOld;
  b[1000] ^= 1;
  return b;
}();

TEST(Limits, NoneCrashesThePatchOrLeavesAHalfMadeFile) {
  // Under the sanitizers the host build runs, whose runtime needs far more
  // memory than the patch program itself.
  const bool sanitized = stub_path().filename() == "deltarun_host";
  const struct {
    const char* limit;
    int status;
    bool sanitizer_runs_it;
  } cases[] = {
      {"-s 256", 1, true},   // the stack holds no large buffer
      {"-v 4000", 9, false},  // too little memory to rebuild NEW
      {"-f 100", 9, true},    // NEW larger than the largest file allowed
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.limit);
    if (sanitized && !c.sanitizer_runs_it) continue;
    InstallFolder folder;
    folder.put("FOO.DLL", kOld);
    write_patch(folder.dir / "patch", {module_for("FOO.DLL", "FOO.DLL", kOld, kNew)}, stub_path());
    const RunResult r =
        run_shell("ulimit " + std::string(c.limit) + " && ./patch >/dev/null; echo status $?", folder.dir.path());
    EXPECT_EQ(r.out, "status " + std::to_string(c.status) + "\n") << r.err;
    if (c.status == 1) {
      folder.expect_exactly({{"FOO.DLL", kNew}, {"FOO.OLD", kOld}});
    } else {
      folder.expect_exactly({{"FOO.DLL", kOld}});
    }
  }
}

}  // namespace
