// Installs on a file system that makes no unnamed files (a FUSE mount through
// bindfs): NEW has its hidden name from the start, and must still never be
// left behind, whole or not, nor show at its real name before it is checked.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "tests/program/install_folder.h"
#include "tests/program/mount_point.h"

namespace {

using namespace test_support;
namespace fs = std::filesystem;

const Bytes kOld = sample_bytes(30000, 81);
// NEW keeps OLD's length of 30000 bytes and can differ from it only at offsets 7000 to 7899.
const Bytes kNew = [] {
  Bytes b = kOld;
  const Bytes noise = sample_bytes(900, 82);
  std::copy(noise.begin(), noise.end(), b.begin() + 7000);
  return b;
}();
const Bytes kOther = to_bytes("another file");


TEST(NamedNewFile, InstallsWholeOrNotAtAll) {
  ScratchDir scratch;
  fs::create_directory(scratch / "disk");
  fs::create_directory(scratch / "mount");
  // Declared after `scratch`, so it is destroyed first, also on the skip below: the unmount runs
  // before `scratch` goes.
  MountPoint mount("bindfs " + shell_quote((scratch / "disk").string()), scratch / "mount");
  if (!mount.mounted()) GTEST_SKIP() << "cannot mount a FUSE file system here (is bindfs installed?): " << mount.error();
  const fs::path folder = scratch / "mount";

  TestModule corrupt = module_for("FOO.DLL", "FOO.DLL", kOld, kNew);
  // Flipping one bit gives a value that differs from the right CRC-32 whatever that is, so a
  // correctly rebuilt NEW still fails the check.
  corrupt.damage = [](zop::ModuleHeader* h) { h->new_crc ^= 1; };
  const struct {
    const char* label;
    Files before;
    TestModule module;
    int status;
    Files after;  // every file afterwards
  } cases[] = {
      {"in place", {{"FOO.DLL", kOld}}, module_for("FOO.DLL", "FOO.DLL", kOld, kNew), 1,
       {{"FOO.DLL", kNew}, {"FOO.OLD", kOld}}},
      {"over another file", {{"A.DLL", kOld}, {"B.DLL", kOther}}, module_for("A.DLL", "B.DLL", kOld, kNew), 1,
       {{"A.DLL", kOld}, {"B.DLL", kNew}, {"B.OLD", kOther}}},
      {"NEW fails its CRC-32, in place", {{"FOO.DLL", kOld}}, corrupt, 9, {{"FOO.DLL", kOld}}},
      {"a wrong file in place", {{"FOO.DLL", kOther}}, module_for("FOO.DLL", "FOO.DLL", kOld, kNew), 6,
       {{"FOO.DLL", kOther}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // The cases share one mount, so each starts by emptying it: a FOO.OLD left by the first would
    // break the exact list of names in the third.
    for (const auto& entry : fs::directory_iterator(folder)) fs::remove_all(entry.path());
    for (const auto& [name, bytes] : c.before) write_file(folder / name, text(bytes));
    write_patch(folder / "patch", {c.module}, stub_path());

    // With -w, setsid waits for the patch and returns its exit status, which the next line checks.
    const RunResult r = run_shell("setsid -w ./patch", folder);
    EXPECT_EQ(r.status, c.status) << r.err;
    std::vector<std::string> names;
    for (const auto& [name, bytes] : c.after) {
      // symlink_status does not follow links, so a link to the right bytes fails here, and only a
      // regular file is read.
      EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(folder / name)) && read_file(folder / name) == text(bytes))
          << name;
      names.push_back(name);
    }
    // Compares in order, and an extra name fails as a missing one does.
    EXPECT_EQ(names_under(folder), names);
  }
}

}  // namespace
