// Installing modules with the real patch program, in a scratch folder.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "tests/program/patch_runner.h"
#include "tests/support/test_patch.h"

namespace {

using namespace test_support;
namespace fs = std::filesystem;

const Bytes kOld = sample_bytes(20000, 11);

Bytes edited(Bytes bytes, uint32_t seed) {
  const Bytes noise = sample_bytes(300, seed);
  std::copy(noise.begin(), noise.end(), bytes.begin() + 5000);
  bytes.insert(bytes.begin() + 12000, noise.begin(), noise.begin() + 77);
  return bytes;
}

const Bytes kNew = edited(kOld, 12);

std::string text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

class InstallTest : public ::testing::Test {
 protected:
  void put(const std::string& name, const Bytes& bytes) { write_file(dir / name, text(bytes)); }
  bool holds(const std::string& name, const Bytes& bytes) {
    return fs::exists(dir / name) && read_file(dir / name) == text(bytes);
  }
  RunResult install(const std::vector<TestModule>& modules, const std::string& arguments = "") {
    write_patch(dir / "patch", modules, stub_path());
    return run_patch(dir, arguments);
  }
  std::vector<std::string> files() {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.path()))
      if (entry.path().filename() != "patch") names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  ScratchDir dir;
};

TEST_F(InstallTest, InPlaceUpdateKeepsTheOldFileAsBackup) {
  put("FOO.DLL", kOld);
  fs::permissions(dir / "FOO.DLL", fs::perms(0751));
  TestModule m = module_for("FOO.DLL", "FOO.DLL", kOld, kNew);
  m.comment = "Fixes the frobnicator.";
  const RunResult r = install({m});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, std::string(kBanner) +
                       "\nModule #1 of 1\n"
                       "ZOP file produced by: Test Producer\n"
                       "Patching FOO.DLL...\n"
                       "Fixes the frobnicator.\n"
                       "Renaming: FOO.DLL to FOO.OLD\n"
                       "Working: 0% || 100%\n");  // the marks went to standard output
  EXPECT_EQ(r.out, std::string(11, '#'));
  EXPECT_TRUE(holds("FOO.OLD", kOld));
  EXPECT_TRUE(holds("FOO.DLL", kNew));
  // The new file took the place of the moved one, and so its mode.
  EXPECT_EQ(fs::status(dir / "FOO.DLL").permissions(), fs::perms(0751));
}

TEST_F(InstallTest, NextFreeBackupName) {
  put("FOO.DLL", kOld);
  put("FOO.OLD", to_bytes("older"));
  put("FOO.O0", to_bytes("oldest"));
  const RunResult r = install({module_for("FOO.DLL", "FOO.DLL", kOld, kNew)});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("Renaming: FOO.DLL to FOO.O1\n"), std::string::npos);
  EXPECT_TRUE(holds("FOO.O1", kOld));
  EXPECT_TRUE(holds("FOO.OLD", to_bytes("older")));
  EXPECT_TRUE(holds("FOO.DLL", kNew));
}

TEST_F(InstallTest, AllBackupNamesTaken) {
  put("FOO.DLL", kOld);
  put("FOO.OLD", {});
  for (int n = 0; n < 100; ++n) put("FOO.O" + std::to_string(n), {});
  const RunResult r = install({module_for("FOO.DLL", "FOO.DLL", kOld, kNew)});
  EXPECT_EQ(r.status, 7);
  EXPECT_NE(r.err.find("Renaming: FOO.DLL to FOO.O99\nCan't open OLD file !\n"), std::string::npos);
  EXPECT_TRUE(holds("FOO.DLL", kOld));
  EXPECT_TRUE(holds("FOO.O99", {}));
}

// Names are told apart as the file system tells them. Here "A.OLD", the
// backup of OLD "A.DLL", is not "a.OLD", the NEW name that holds OLD: where
// case is ignored, the two would be one file and the module refused (10).
TEST_F(InstallTest, NamesDifferingInCaseAreTwoFiles) {
  put("a.OLD", kOld);
  const RunResult r = install({module_for("A.DLL", "a.OLD", kOld, kNew)});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("Renaming: a.OLD to A.OLD\n"), std::string::npos) << r.err;
  EXPECT_TRUE(holds("A.OLD", kOld));
  EXPECT_TRUE(holds("a.OLD", kNew));
}

TEST_F(InstallTest, TheFileAtTheNewNameIsTheOldVersion) {
  put("B.DLL", kOld);
  const RunResult r = install({module_for("A.DLL", "B.DLL", kOld, kNew)});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("Renaming: B.DLL to A.OLD\n"), std::string::npos);
  EXPECT_TRUE(holds("A.OLD", kOld));
  EXPECT_TRUE(holds("B.DLL", kNew));
  EXPECT_EQ(files(), (std::vector<std::string>{"A.OLD", "B.DLL"}));
}

TEST_F(InstallTest, NoFileAtTheNewName) {
  put("A.DLL", kOld);
  fs::permissions(dir / "A.DLL", fs::perms(0755));
  const RunResult r = install({module_for("A.DLL", "B.DLL", kOld, kNew)});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.find("Renaming"), std::string::npos);
  EXPECT_TRUE(holds("A.DLL", kOld));
  EXPECT_TRUE(holds("B.DLL", kNew));
  EXPECT_EQ(fs::status(dir / "B.DLL").permissions(), fs::perms(0755));
}

// The file that stood at the NEW name is kept under a backup name formed from
// the NEW name, and the NEW file takes its place and its mode.
TEST_F(InstallTest, AnotherFileAtTheNewNameIsKeptAndLendsItsMode) {
  put("A.DLL", kOld);
  put("B.DLL", to_bytes("something else"));
  fs::permissions(dir / "A.DLL", fs::perms(0755));
  fs::permissions(dir / "B.DLL", fs::perms(0640));
  const RunResult r = install({module_for("A.DLL", "B.DLL", kOld, kNew)});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("Renaming: B.DLL to B.OLD\n"), std::string::npos);
  EXPECT_TRUE(holds("B.DLL", kNew));
  EXPECT_TRUE(holds("B.OLD", to_bytes("something else")));
  EXPECT_EQ(fs::status(dir / "B.DLL").permissions(), fs::perms(0640));
  EXPECT_EQ(files(), (std::vector<std::string>{"A.DLL", "B.DLL", "B.OLD"}));
}

// Refused before anything is renamed: the file stays where it was.
TEST_F(InstallTest, AWrongFileAtTheSameNameIsRefusedAndStays) {
  put("FOO.DLL", to_bytes("not the old version"));
  const RunResult r = install({module_for("FOO.DLL", "FOO.DLL", kOld, kNew)});
  EXPECT_EQ(r.status, 6);
  EXPECT_NE(r.err.find("Patching FOO.DLL...\nIncorrect OLD file !\n"), std::string::npos);
  EXPECT_EQ(r.err.find("Renaming"), std::string::npos);
  EXPECT_TRUE(holds("FOO.DLL", to_bytes("not the old version")));
  EXPECT_EQ(files(), std::vector<std::string>{"FOO.DLL"});
}

TEST_F(InstallTest, AlreadyPatched) {
  put("FOO.DLL", kNew);
  TestModule m = module_for("FOO.DLL", "FOO.DLL", kOld, kNew);
  m.comment = "never shown";
  const RunResult r = install({m});
  EXPECT_EQ(r.status, 11);
  EXPECT_EQ(r.err, std::string(kBanner) +
                       "\nModule #1 of 1\nZOP file produced by: Test Producer\nPatching FOO.DLL...\n"
                       "NEW file was already patched!\n");
  EXPECT_EQ(files(), std::vector<std::string>{"FOO.DLL"});
}

// An empty file has the CRC-32 0, as a missing one would in a careless
// check: neither may be mistaken for the other.
TEST_F(InstallTest, EmptyFilesAreNotMissingFiles) {
  put("EMPTY.OLD", {});
  RunResult r = install({module_for("EMPTY.OLD", "MADE.DAT", {}, kNew)});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(holds("MADE.DAT", kNew));

  // An empty NEW file where none stands is installed, not "already patched".
  put("A.DAT", to_bytes("old"));
  r = install({module_for("A.DAT", "CLEARED.DAT", to_bytes("old"), {})});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(holds("CLEARED.DAT", {}));
  EXPECT_TRUE(holds("A.DAT", to_bytes("old")));
}

TEST_F(InstallTest, FailureCodes) {
  TestModule good = module_for("A.DLL", "B.DLL", kOld, kNew);
  TestModule lower_magic = good;
  lower_magic.damage = [](zop::ModuleHeader* h) { memcpy(h->magic, "zop", 4); };
  TestModule bad_version = good;
  bad_version.damage = [](zop::ModuleHeader* h) { memcpy(h->version, "1.60", 5); };
  TestModule wrong_new_crc = good;
  wrong_new_crc.damage = [](zop::ModuleHeader* h) { h->new_crc ^= 1; };
  TestModule no_folder = module_for("A.DLL", "missing/B.DLL", kOld, kNew);
  TestModule missing_old = module_for("GONE.DLL", "B.DLL", kOld, kNew);
  TestModule other_old = module_for("A.DLL", "B.DLL", to_bytes("another version"), kNew);
  TestModule locked = good;
  locked.password = "secret";
  // a.OLD holds the OLD version under the NEW name; its backup name A.OLD
  // differs from it, yet names the same file as far as names go.

  const struct {
    const char* name;
    const TestModule* module;
    int status;
    const char* message;
  } cases[] = {
      {"lower-case magic", &lower_magic, 3, "Invalid ZOP file !"},
      {"version", &bad_version, 4, "ZOP file version mismatch !"},
      {"OLD of another content", &other_old, 6, "Incorrect OLD file !"},
      {"missing OLD", &missing_old, 7, "Can't open OLD file !"},
      {"NEW in a missing folder", &no_folder, 8, "Can't create NEW file !"},
      {"wrong new_crc", &wrong_new_crc, 9, "General failure: NEW file corrupted !"},
      {"no password", &locked, 12, "Wrong password!"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const std::string& name : files()) fs::remove_all(dir / name);
    put("A.DLL", kOld);
    const std::vector<std::string> before = files();
    const RunResult r = install({*c.module});
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err.substr(r.err.size() - strlen(c.message) - 1), std::string(c.message) + "\n");
    // A failed module leaves the folder as it found it: no NEW file, whole
    // or not, and the OLD data at its own name.
    EXPECT_EQ(files(), before);
    EXPECT_TRUE(holds(before.front(), kOld));
  }
}

TEST_F(InstallTest, Passwords) {
  put("A.DLL", kOld);
  TestModule locked = module_for("A.DLL", "B.DLL", kOld, kNew);
  locked.password = "s3cr\xE9t";
  EXPECT_EQ(install({locked}, "-Pwrong").status, 12);
  EXPECT_EQ(install({locked}, "-P").status, 12);
  EXPECT_FALSE(fs::exists(dir / "B.DLL"));
  EXPECT_EQ(install({locked}, "-Pwrong -Ps3cr$(printf '\\351')t").status, 1);
  EXPECT_TRUE(holds("B.DLL", kNew));

  // A module without a password ignores the one given.
  fs::remove(dir / "B.DLL");
  EXPECT_EQ(install({module_for("A.DLL", "B.DLL", kOld, kNew)}, "-Panything").status, 1);
  EXPECT_TRUE(holds("B.DLL", kNew));
}

TEST_F(InstallTest, SeveralModules) {
  put("A.DLL", kOld);
  TestModule first = module_for("A.DLL", "B.DLL", kOld, kNew);
  TestModule failing = module_for("MISSING", "C.DLL", kOld, kNew);
  TestModule third = module_for("B.DLL", "D.DLL", kNew, kOld);  // uses what the first made
  RunResult r = install({first, failing, third});
  // C.DLL was never made: the patch did not fully install, whatever the last
  // module did.
  EXPECT_EQ(r.status, 7);
  for (const char* heading : {"\nModule #1 of 3\n", "\nModule #2 of 3\n", "\nModule #3 of 3\n"})
    EXPECT_NE(r.err.find(heading), std::string::npos);
  EXPECT_TRUE(holds("D.DLL", kOld));

  fs::remove(dir / "B.DLL");
  fs::remove(dir / "D.DLL");
  r = install({first, failing});
  EXPECT_EQ(r.status, 7);
}

TEST_F(InstallTest, TheStampFollowsModifyTime) {
  const struct {
    const char* environment;
    uint32_t modify_time;
    int64_t expected;  // -1: the time it was written at
  } cases[] = {
      {"env -u TZ", 820454401, 820454400},  // 1996-01-01 00:00:01 UTC: odd, rounded down
      {"env -u TZ", 820454402, 820454402},
      {"TZ=UTC", 1700000001, 1700000000},
      {"TZ=UTC", 315532799, -1},             // 1979-12-31 23:59:59 UTC: not storable
      {"env -u TZ", 315550800, 315550800},   // 1980-01-01 00:00 in the default zone
      {"env -u TZ", 315550799, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.modify_time) + " " + c.environment);
    for (const std::string& name : files()) fs::remove_all(dir / name);
    put("A.DLL", kOld);
    TestModule m = module_for("A.DLL", "B.DLL", kOld, kNew);
    m.modify_time = c.modify_time;
    write_patch(dir / "patch", {m}, stub_path());
    const RunResult r = run_patch(dir, "", c.environment);
    ASSERT_EQ(r.status, 1);
    const RunResult stamp = run_shell("stat -c %Y B.DLL", dir.path());
    const int64_t seconds = std::stoll(stamp.out);
    if (c.expected >= 0) {
      EXPECT_EQ(seconds, c.expected);
    } else {
      EXPECT_GT(seconds, 1700000000);  // left as written, today
    }
  }
}

TEST_F(InstallTest, RedirectedStandardOutputReceivesOnlyTheMarks) {
  put("A.DLL", kOld);
  write_patch(dir / "patch", {module_for("A.DLL", "B.DLL", kOld, kNew)}, stub_path());
  const RunResult r = run_shell("./patch >marks; cat marks", dir.path());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, std::string(11, '#'));
}

TEST_F(InstallTest, AReaderOfTheMarksThatGoesAwayDoesNotStopTheInstall) {
  put("A.DLL", kOld);
  write_patch(dir / "patch", {module_for("A.DLL", "B.DLL", kOld, kNew)}, stub_path());
  const RunResult r = run_shell("(env --default-signal=PIPE ./patch; echo $? >status) | true; sleep 0.2; cat status", dir.path());
  EXPECT_EQ(r.out, "1\n");
  EXPECT_TRUE(holds("B.DLL", kNew));
}

}  // namespace
