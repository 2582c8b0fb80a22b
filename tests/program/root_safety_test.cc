// Patches are run by root in folders that others can write. Whatever stands
// at the NEW name, the install must not be turned against another file: it
// never reads or writes a FIFO, a device or a folder there, never writes
// through a symbolic link, and never makes a set-id file for an owner that
// the OLD file did not have.
#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <string>
#include <tuple>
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
      // The kernel links no other user's file that the runner cannot write:
      // the backup is then a copy, the runner's own, with no set-id bit that
      // was set for someone else.
      {"another user's set-id file, in place", {{"FOO.DLL", kOld}}, "chown $U:$U FOO.DLL && chmod 6755 FOO.DLL",
       "FOO.DLL", "FOO.DLL", "e:e", {{"FOO.DLL", "e:e 755"}, {"FOO.OLD", "e:e 755"}}},
      {"another user's set-id file, runner in its group", {{"FOO.DLL", kOld}},
       "chown $U:$U FOO.DLL && chmod 6755 FOO.DLL", "FOO.DLL", "FOO.DLL", "e:u",
       {{"FOO.DLL", "e:u 2755"}, {"FOO.OLD", "e:u 2755"}}},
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

// Root installs in a folder that everyone may write (mode 1777), where
// another user plants links before the run: a link is followed only where
// it is root's own, in any part of a path, and a link at the NEW name is a
// file like any other there, kept under the backup name, never read or
// written through. "secure" is a folder only root may enter.
TEST(RootSafety, PlantedLinksInAnyPartOfAPath) {
  if (!running_as_root()) GTEST_SKIP() << "only root can act as another user";
  const std::vector<std::string> ids = free_user_ids(1);
  if (ids.empty()) GTEST_SKIP() << "no free user id to plant links as";
  const struct {
    const char* label;
    const char* as_root;  // shell, before the other user's turn
    const char* planted;  // shell, as the other user
    const char* old_name;
    const char* new_name;
    int status;
    // Afterwards: (name, `find -printf %y %m`, bytes or empty for a link);
    // none for a refusal, which must leave every name as it was.
    std::vector<std::tuple<std::string, std::string, Bytes>> after;
  } cases[] = {
      {"a link at the NEW name to a set-uid program", "printf program >secure/prog && chmod 4755 secure/prog",
       "ln -s secure/prog b", "a", "b", 1,
       {{"b", "f 644", kNew}, {"b.OLD", "l 777", {}}, {"secure/prog", "f 4755", to_bytes("program")}}},
      {"a link as the NEW name's folder", "", "ln -s secure lib", "a", "lib/b", 8, {}},
      {"a link as the OLD name's folder", "cp a secure/a", "ln -s secure lib", "lib/a", "b", 7, {}},
      {"a link at the OLD name", "mv a secure/a", "ln -s secure/a a", "a", "b", 7, {}},
      {"a link on the way to a folder, behind root's own", "ln -s planted lib", "ln -s secure planted", "a",
       "lib/b", 8, {}},
      {"root's own link as a folder", "mkdir real && mv a real/a && ln -s real lib", "", "lib/a", "lib/b", 1,
       {{"real/a", "f 644", kOld}, {"real/b", "f 644", kNew}}},
      {"root's own link at the OLD name", "mkdir real && mv a real/a && ln -s real/a a", "", "a", "b", 1,
       {{"b", "f 644", kNew}, {"real/a", "f 644", kOld}}},
      {"root's own link at the name, in place", "mkdir real && mv a real/a && ln -s real/a a", "", "a", "a", 7,
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    InstallFolder folder;
    folder.put("a", kOld);
    const std::string user = ids[0];
    ASSERT_EQ(run_shell("chmod 1777 . && chmod 644 a && mkdir -m 700 secure && " + std::string(c.as_root[0] ? c.as_root : "true"),
                        folder.dir.path()).status, 0);
    if (c.planted[0]) {
      const std::string as_user = "setpriv --reuid=" + user + " --regid=" + user + " --clear-groups sh -c " +
                                  shell_quote(c.planted);
      ASSERT_EQ(run_shell(as_user, folder.dir.path()).status, 0);
    }
    const std::string before = snapshot(folder);
    write_patch(folder.dir / "patch", {module_for(c.old_name, c.new_name, kOld, kNew)}, stub_path());

    const RunResult r = run_guarded(folder);
    EXPECT_EQ(r.status, c.status) << r.err;
    if (c.after.empty()) {
      EXPECT_EQ(snapshot(folder), before);
    }
    for (const auto& [name, facts, bytes] : c.after) {
      EXPECT_EQ(run_shell("find " + name + " -printf '%y %m\\n'", folder.dir.path()).out, facts + "\n") << name;
      if (facts[0] == 'f') {
        EXPECT_TRUE(folder.holds(name, bytes)) << name;
      }
    }
  }
}

// A file that stands at the NEW name but cannot be read is not a missing
// file: it is never overwritten, and the module ends before anything
// changes. A name with no last part names no file, and ends the module as
// early. Neither draws a meter: nothing is rebuilt.
TEST(RootSafety, WhatCannotBeReadOrNamedIsNeverReplaced) {
  const std::vector<std::string> ids = running_as_root() ? free_user_ids(2) : std::vector<std::string>{};
  const struct {
    const char* label;
    const char* make;  // shell, with $U and $E for two users
    const char* new_name;
    const char* runner;  // "" for whoever runs the tests, else "U" or "E"
  } cases[] = {
      {"its owner's own file, write-only", "chown $E a && printf mine >b && chown $E b && chmod 200 b && chown $E .",
       "b", "E"},
      {"another user's private file in a shared folder",
       "chmod 777 . && printf theirs >b && chown $U b && chmod 600 b", "b", "E"},
      {"an empty name", "true", "", ""},
      {"a name that ends in a slash", "mkdir b", "b/", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    if (c.runner[0] && ids.size() < 2) {
      std::cout << "[ SKIPPED  ] " << c.label << ": needs root and two free user ids\n";
      continue;
    }
    InstallFolder folder;
    folder.put("a", kOld);
    const std::string users = ids.size() < 2 ? "" : "U=" + ids[0] + " E=" + ids[1] + "; ";
    ASSERT_EQ(run_shell(users + "chmod 644 a && " + c.make, folder.dir.path()).status, 0);
    const std::string before = snapshot(folder);
    write_patch(folder.dir / "patch", {module_for("a", c.new_name, kOld, kNew)}, stub_path());
    fs::permissions(folder.dir / "patch", fs::perms(0755));

    const std::string runner = c.runner;
    const std::string id = runner.empty() ? "" : runner == "U" ? ids[0] : ids[1];
    const std::string launcher = id.empty() ? "" : "setpriv --reuid=" + id + " --regid=" + id + " --clear-groups";
    const RunResult r = run_guarded(folder, launcher);
    EXPECT_EQ(r.status, 8) << r.err;
    EXPECT_TRUE(ends_with(r.err, "Can't create NEW file !\n")) << r.err;
    EXPECT_EQ(r.err.find("Working"), std::string::npos) << r.err;
    EXPECT_EQ(snapshot(folder), before);
  }
}
