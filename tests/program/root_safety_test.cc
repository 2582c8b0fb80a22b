// Patches are run by root in folders that others can write. Whatever stands
// at the NEW name, the install must not be turned against another file: it
// never reads or writes a FIFO, a device or a folder there, never writes
// through a symbolic link, and never makes a set-id file for an owner that
// the OLD file did not have.
#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "tests/program/install_folder.h"

namespace {

using namespace test_support;
namespace fs = std::filesystem;

const Bytes kOld = sample_bytes(12000, 61);
const Bytes kNew = [] {
  Bytes b = kOld;
  b[100] ^= 1;
  b.insert(b.end(), 333, 'n');
  return b;
}();

bool running_as_root() { return run_shell("id -u", fs::current_path()).out == "0\n"; }

// User ids that no account and no group has: the kernel needs no account,
// and the machine keeps none of the test's.
std::vector<std::string> free_user_ids(int count) {
  const RunResult found = run_shell(
      "for id in $(seq 61000 61999); do"
      " getent passwd $id >/dev/null || getent group $id >/dev/null || echo $id; done | head -n " +
          std::to_string(count),
      fs::current_path());
  std::vector<std::string> ids;
  for (size_t at = 0, end; (end = found.out.find('\n', at)) != std::string::npos; at = end + 1)
    ids.push_back(found.out.substr(at, end - at));
  return ids;
}

// Every name in the folder but the patch, with its type and inode: whatever
// an install changed, replaced or left behind shows here.
std::string snapshot(const InstallFolder& folder) {
  return run_shell("find . -mindepth 1 ! -name patch -printf '%p %y %i\\n' | LC_ALL=C sort", folder.dir.path()).out;
}

// Runs the patch in a session of its own; a run that hangs on what stands at
// the NEW name is ended long after any install would have finished.
RunResult run_guarded(const InstallFolder& folder, const std::string& launcher = "") {
  return run_shell("timeout -s KILL 20 " + launcher + " setsid -w ./patch", folder.dir.path());
}

bool ends_with(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

TEST(RootSafety, NoFifoDeviceOrFolderAtTheNewNameIsOpened) {
  const struct {
    const char* label;
    const char* make;  // makes the thing at the NEW name
    const char* old_name;
    const char* new_name;
    bool needs_root;
  } cases[] = {
      {"a FIFO", "mkfifo B.DLL", "A.DLL", "B.DLL", false},
      {"a FIFO, in place", "mkfifo FOO.DLL", "FOO.DLL", "FOO.DLL", false},
      {"a folder", "mkdir B.DLL", "A.DLL", "B.DLL", false},
      {"a folder, in place", "mkdir FOO.DLL", "FOO.DLL", "FOO.DLL", false},
      {"a device that swallows what is written", "mknod B.DLL c 1 3", "A.DLL", "B.DLL", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    if (c.needs_root && !running_as_root()) continue;
    InstallFolder folder;
    folder.put("A.DLL", kOld);
    const RunResult made = run_shell(c.make, folder.dir.path());
    if (made.status != 0) {
      std::cout << "[ SKIPPED  ] " << c.label << ": cannot make it here: " << made.err;
      continue;
    }
    const std::string before = snapshot(folder);
    write_patch(folder.dir / "patch", {module_for(c.old_name, c.new_name, kOld, kNew)}, stub_path());

    const RunResult r = run_guarded(folder);
    EXPECT_EQ(r.status, 8) << r.err;
    EXPECT_TRUE(ends_with(r.err, "Can't create NEW file !\n")) << r.err;
    EXPECT_EQ(snapshot(folder), before);
    EXPECT_TRUE(folder.holds("A.DLL", kOld));
  }
}

TEST(RootSafety, ALinkAtTheNewNameIsReplacedNeverWrittenThrough) {
  const struct {
    const char* label;
    const char* make;  // makes the link at the NEW name
    const char* old_name;
    const char* new_name;
    std::vector<std::pair<std::string, Bytes>> kept;  // files that must keep their bytes
    const char* never_made;                           // a name that must not come to exist
  } cases[] = {
      {"a link to another file", "mkdir outside && printf precious >outside/file && ln -s outside/file B.DLL",
       "A.DLL", "B.DLL", {{"A.DLL", kOld}, {"outside/file", to_bytes("precious")}}, nullptr},
      {"a link to nowhere", "mkdir outside && ln -s outside/absent B.DLL", "A.DLL", "B.DLL", {{"A.DLL", kOld}},
       "outside/absent"},
      {"a link to the OLD version at the NEW name", "ln -s A.DLL B.DLL", "A.DLL", "B.DLL", {{"A.DLL", kOld}},
       nullptr},
      {"a link to the OLD version, in place", "mkdir outside && mv A.DLL outside/real && ln -s outside/real FOO.DLL",
       "FOO.DLL", "FOO.DLL", {{"outside/real", kOld}}, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    InstallFolder folder;
    folder.put("A.DLL", kOld);
    ASSERT_EQ(run_shell(c.make, folder.dir.path()).status, 0);

    const RunResult r = folder.install({module_for(c.old_name, c.new_name, kOld, kNew)});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_TRUE(folder.holds(c.new_name, kNew)) << c.new_name << " is not the NEW file, or still a link";
    for (const auto& [name, bytes] : c.kept) EXPECT_TRUE(folder.holds(name, bytes)) << name << " was written";
    if (c.never_made) {
      EXPECT_FALSE(fs::exists(fs::symlink_status(folder.dir / c.never_made))) << c.never_made << " was made";
    }
  }
}

// NEW takes the owner, group and mode of the file that stood at the NEW name,
// or else of OLD; a set-id bit only with the owner or group it was set for.
// "u" and "e" stand for two users, and as group ids for their groups.
TEST(RootSafety, OwnerGroupAndMode) {
  if (!running_as_root()) GTEST_SKIP() << "only root can give files to other users and act as one";
  const std::vector<std::string> ids = free_user_ids(2);
  if (ids.size() < 2) GTEST_SKIP() << "no two free user ids to make users of";
  const Bytes other = to_bytes("another file");
  const struct {
    const char* label;
    std::vector<std::pair<std::string, Bytes>> before;
    const char* make;    // shell, with $U and $E for the two users
    const char* old_name;
    const char* new_name;
    const char* runner;  // "" for root, else user:group
    std::vector<std::pair<std::string, std::string>> after;  // every name: owner:group mode
  } cases[] = {
      {"root, in place", {{"FOO.DLL", kOld}}, "chown $U:$U FOO.DLL && chmod 6750 FOO.DLL", "FOO.DLL", "FOO.DLL", "",
       {{"FOO.DLL", "u:u 6750"}, {"FOO.OLD", "u:u 6750"}}},
      {"root, at a free name", {{"A.DLL", kOld}}, "chown $U:$U A.DLL && chmod 4755 A.DLL", "A.DLL", "B.DLL", "",
       {{"A.DLL", "u:u 4755"}, {"B.DLL", "u:u 4755"}}},
      {"root, over another file", {{"A.DLL", kOld}, {"B.DLL", other}},
       "chown $U:$U A.DLL && chmod 4755 A.DLL && chown $E:$E B.DLL && chmod 640 B.DLL", "A.DLL", "B.DLL", "",
       {{"A.DLL", "u:u 4755"}, {"B.DLL", "e:e 640"}, {"B.OLD", "e:e 640"}}},
      {"root, over the OLD version at the NEW name", {{"C.DLL", kOld}}, "chown $U:$E C.DLL && chmod 2755 C.DLL",
       "B.DLL", "C.DLL", "", {{"B.OLD", "u:e 2755"}, {"C.DLL", "u:e 2755"}}},
      {"another user's set-id file, in place", {{"FOO.DLL", kOld}}, "chown $U:$U FOO.DLL && chmod 6755 FOO.DLL",
       "FOO.DLL", "FOO.DLL", "e:e", {{"FOO.DLL", "e:e 755"}, {"FOO.OLD", "u:u 6755"}}},
      {"another user's set-id file, runner in its group", {{"FOO.DLL", kOld}},
       "chown $U:$U FOO.DLL && chmod 6755 FOO.DLL", "FOO.DLL", "FOO.DLL", "e:u",
       {{"FOO.DLL", "e:u 2755"}, {"FOO.OLD", "u:u 6755"}}},
  };
  const auto id_of = [&](char who) { return who == 'u' ? ids[0] : ids[1]; };
  const auto facts = [&](const std::string& expected) {  // "u:e 640" with the ids in
    return id_of(expected[0]) + ":" + id_of(expected[2]) + expected.substr(3);
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    InstallFolder folder;
    for (const auto& [name, bytes] : c.before) folder.put(name, bytes);
    const std::string users = "U=" + ids[0] + " E=" + ids[1] + "; ";
    ASSERT_EQ(run_shell(users + c.make + " && chmod 777 .", folder.dir.path()).status, 0);
    write_patch(folder.dir / "patch", {module_for(c.old_name, c.new_name, kOld, kNew)}, stub_path());
    fs::permissions(folder.dir / "patch", fs::perms(0755));

    const std::string runner = c.runner;
    const std::string launcher = runner.empty() ? "" :
        "setpriv --reuid=" + id_of(runner[0]) + " --regid=" + id_of(runner[2]) + " --clear-groups";
    const RunResult r = run_guarded(folder, launcher);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_TRUE(folder.holds(c.new_name, kNew));
    std::vector<std::string> names;
    for (const auto& [name, expected] : c.after) {
      EXPECT_EQ(run_shell("stat -c '%u:%g %a' " + name, folder.dir.path()).out, facts(expected) + "\n") << name;
      names.push_back(name);
    }
    EXPECT_EQ(folder.names(), names);
  }
}

// The access list set on a file (setfacl) comes along to the NEW file.
TEST(RootSafety, TheAccessListComesAlong) {
  const struct {
    const char* label;
    const char* old_name;
    const char* new_name;
    const char* lent_by;  // the file whose list NEW must have, by its name afterwards
  } cases[] = {
      {"at a free name, from OLD", "A.DLL", "B.DLL", "A.DLL"},
      {"in place", "FOO.DLL", "FOO.DLL", "FOO.OLD"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    InstallFolder folder;
    folder.put(c.old_name, kOld);
    if (run_shell("setfacl -m u:61999:rw-,g:61998:r-- " + std::string(c.old_name), folder.dir.path()).status != 0)
      GTEST_SKIP() << "no access lists on this file system (or no setfacl)";
    const std::string list = run_shell("getfacl -c " + std::string(c.old_name), folder.dir.path()).out;

    const RunResult r = folder.install({module_for(c.old_name, c.new_name, kOld, kNew)});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_TRUE(folder.holds(c.new_name, kNew));
    EXPECT_EQ(run_shell("getfacl -c " + std::string(c.lent_by), folder.dir.path()).out, list);
    EXPECT_EQ(run_shell("getfacl -c " + std::string(c.new_name), folder.dir.path()).out, list);
  }
}

}  // namespace
