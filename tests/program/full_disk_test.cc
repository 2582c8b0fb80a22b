// A disk that fills up while NEW is written, for real: a small tmpfs. The
// install fails with "NEW file corrupted" and leaves the files as they were;
// once there is room again, the same patch installs.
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

constexpr size_t kKiB = 1024;


// Holds the file's bytes, as a regular file.
bool holds(const fs::path& path, const Bytes& bytes) {
  return fs::is_regular_file(fs::symlink_status(path)) && read_file(path) == text(bytes);
}

TEST(FullDisk, ANewFileThatDoesNotFitChangesNothing) {
  ScratchDir scratch;
  const fs::path disk = scratch / "disk";
  fs::create_directory(disk);
  // 2 MiB: OLD (700 KiB) and the filler (500 KiB) leave less room than NEW
  // (1100 KiB) takes; without the filler it fits.
  MountPoint mount("mount -t tmpfs -o size=2m tmpfs", disk);
  if (!mount.mounted()) GTEST_SKIP() << "cannot mount a small tmpfs here (only root can): " << mount.error();

  const Bytes old_bytes = sample_bytes(700 * kKiB, 71);
  Bytes new_bytes = old_bytes;
  const Bytes added = sample_bytes(400 * kKiB, 72);
  new_bytes.insert(new_bytes.end(), added.begin(), added.end());
  const Bytes other = to_bytes("another file");
  const Bytes filler = sample_bytes(500 * kKiB, 73);

  const struct {
    const char* label;
    Files before;
    const char* old_name;
    const char* new_name;
    Files installed;  // every file after the rerun
  } cases[] = {
      {"in place", {{"FOO.DLL", old_bytes}}, "FOO.DLL", "FOO.DLL",
       {{"FOO.DLL", new_bytes}, {"FOO.OLD", old_bytes}}},
      {"over another file", {{"A.DLL", old_bytes}, {"B.DLL", other}}, "A.DLL", "B.DLL",
       {{"A.DLL", old_bytes}, {"B.DLL", new_bytes}, {"B.OLD", other}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    for (const auto& entry : fs::directory_iterator(disk)) fs::remove_all(entry.path());
    // The patch stays outside: only the files it works on take room there.
    write_patch(scratch / "patch", {module_for(c.old_name, c.new_name, old_bytes, new_bytes)}, stub_path());
    const std::string run = "setsid -w " + shell_quote((scratch / "patch").string());
    std::vector<std::string> names = {"FILLER"};
    write_file(disk / "FILLER", text(filler));
    for (const auto& [name, bytes] : c.before) {
      write_file(disk / name, text(bytes));
      names.push_back(name);
    }
    std::sort(names.begin(), names.end());

    RunResult r = run_shell(run, disk);
    EXPECT_EQ(r.status, 9) << r.err;
    EXPECT_NE(r.err.find("General failure: NEW file corrupted !\n"), std::string::npos) << r.err;
    EXPECT_EQ(names_under(disk), names);
    for (const auto& [name, bytes] : c.before) EXPECT_TRUE(holds(disk / name, bytes)) << name << " changed";

    fs::remove(disk / "FILLER");
    r = run_shell(run, disk);
    EXPECT_EQ(r.status, 1) << r.err;
    names.clear();
    for (const auto& [name, bytes] : c.installed) {
      EXPECT_TRUE(holds(disk / name, bytes)) << name;
      names.push_back(name);
    }
    EXPECT_EQ(names_under(disk), names);
  }
}

}  // namespace
