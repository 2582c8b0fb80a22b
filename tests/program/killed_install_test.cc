// A patch stopped at any instant: by kill -9, by Ctrl-C (SIGINT), by SIGTERM.
// Every real name holds a whole file at every instant, the OLD version and
// the NEW one; SIGINT and SIGTERM let the module at work end first and stop
// the patch before the next one; and a rerun finishes the job, whatever the
// stopped run left.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "tests/program/install_folder.h"
#include "tests/support/delta_maker.h"

namespace {

using namespace test_support;

constexpr size_t kMiB = 1024 * 1024;
constexpr int kKillsPerSignal = 10;

// A version of a file, its OLD and NEW bytes and the delta between them.
struct Versions {
  std::string name;
  Bytes old_bytes;
  Bytes new_bytes;
  Delta delta;
  std::string old_text;  // the same bytes, to compare files with
  std::string new_text;
};

// OLD of random bytes, NEW with edits of every kind spread all over it.
Versions versions_of(const std::string& name, size_t size, uint32_t seed) {
  std::mt19937 random(seed);
  Versions v;
  v.name = name;
  v.old_bytes.resize(size);
  for (uint8_t& byte : v.old_bytes) byte = static_cast<uint8_t>(random());
  constexpr uint16_t kBlock = 256;
  DeltaMaker made(v.old_bytes, kBlock);
  for (uint32_t block = 0; made.new_bytes().size() < size; ++block) {
    const size_t length = std::min<size_t>(kBlock, size - made.new_bytes().size());
    if (block % 701 == 0) {
      made.from_literals(Bytes(length, static_cast<uint8_t>(block)));
    } else if (block % 503 == 0 || made.old_position() + length > size) {
      made.jump(static_cast<uint32_t>(random() % (size - length + 1)), length);
    } else if (block % 307 == 0) {
      made.from_old_replacing(length, {{3, static_cast<uint8_t>(v.old_bytes[made.old_position() + 3] ^ 0xA5)}});
    } else {
      made.from_old(length);
    }
  }
  v.new_bytes = made.new_bytes();
  v.delta = made.delta();
  v.old_text = text(v.old_bytes);
  v.new_text = text(v.new_bytes);
  return v;
}

TestModule in_place(const Versions& v) {
  TestModule m;
  m.old_name = m.new_name = v.name;
  m.old_bytes = v.old_bytes;
  m.new_bytes = v.new_bytes;
  m.delta = v.delta;
  return m;
}

// "FOO.DLL" gives "FOO." and the backup names FOO.OLD, FOO.O0 ... FOO.O99.
bool is_backup_of(const std::string& name, const std::string& file) {
  const std::string stem = file.substr(0, file.find('.') + 1);
  if (name.compare(0, stem.size(), stem) != 0) return false;
  const std::string suffix = name.substr(stem.size());
  if (suffix == "OLD") return true;
  return suffix.size() >= 2 && suffix.size() <= 3 && suffix[0] == 'O' &&
         suffix.find_first_not_of("0123456789", 1) == std::string::npos;
}

std::string hidden_name_of(const std::string& file) { return "." + file + ".deltarun"; }

enum class Holds { kNothing, kOld, kNew, kOther };

// What stands at `name`, each file read once: these are large.
Holds what_is_at(const InstallFolder& folder, const std::string& name, const Versions& v) {
  const std::filesystem::path path = folder.dir / name;
  if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(path))) return Holds::kNothing;
  const std::string bytes = read_file(path);
  return bytes == v.old_text ? Holds::kOld : bytes == v.new_text ? Holds::kNew : Holds::kOther;
}

enum class Stage {
  kKilled,    // each file OLD or NEW, backups holding OLD, perhaps the hidden name
  kStopped,   // the same, without the hidden name: the module at work ended
  kFinished,  // each file NEW, OLD under one backup name or more, nothing else
};

// Says what is wrong with the folder at that stage, or nothing.
std::string faults_in(const InstallFolder& folder, const std::vector<Versions>& files, Stage stage) {
  std::string faults;
  std::vector<bool> backed_up(files.size(), false);
  for (const std::string& name : folder.names()) {
    bool known = false;
    for (size_t i = 0; i < files.size(); ++i) {
      const Versions& v = files[i];
      if (name == v.name) {
        known = true;
        const Holds held = what_is_at(folder, name, v);
        if (held == Holds::kNothing || held == Holds::kOther) faults += name + " is neither OLD nor NEW\n";
        if (stage == Stage::kFinished && held != Holds::kNew) faults += name + " is not NEW\n";
      } else if (is_backup_of(name, v.name)) {
        known = backed_up[i] = true;
        if (what_is_at(folder, name, v) != Holds::kOld) faults += name + " is a backup without OLD\n";
      } else if (name == hidden_name_of(v.name)) {
        known = true;
        if (stage != Stage::kKilled) faults += name + " is left over\n";
      }
    }
    if (!known) faults += name + " should not be there\n";
  }
  for (size_t i = 0; i < files.size(); ++i) {
    if (!std::filesystem::exists(std::filesystem::symlink_status(folder.dir / files[i].name)))
      faults += files[i].name + " is lost\n";
    if (stage == Stage::kFinished && !backed_up[i]) faults += files[i].name + " has no backup\n";
  }
  return faults;
}

// Who runs the patch, and whose files it patches.
struct Runner {
  std::string launcher;  // put before the patch's command
  std::string owner;     // of the OLD files; empty: the runner
  std::string user;      // the runner's user id, who owns the folder; empty: as it is
};

void reset(const InstallFolder& folder, const std::vector<Versions>& files, const Runner& runner) {
  folder.clear();
  for (const Versions& v : files) {
    write_file(folder.dir / v.name, v.old_text);
    if (!runner.owner.empty()) {
      ASSERT_EQ(run_shell("chown " + runner.owner + " " + v.name, folder.dir.path()).status, 0);
    }
  }
}

// Stops the patch at random instants with each signal, then runs it again.
void stop_at_random_instants(const Runner& runner) {
  // A large file, then a small one: a signal nearly always arrives while the
  // first is at work, and the second shows whether the patch went on.
  const std::vector<Versions> files = {versions_of("FOO.DLL", 16 * kMiB, 101), versions_of("BAR.DLL", 64 * 1024, 102)};
  InstallFolder folder;
  write_patch(folder.dir / "patch", {in_place(files[0]), in_place(files[1])}, stub_path());
  std::filesystem::permissions(folder.dir / "patch", std::filesystem::perms(0755));
  if (!runner.user.empty()) {
    ASSERT_EQ(run_shell("chown " + runner.user + " .", folder.dir.path()).status, 0);
  }

  // How long an install takes here, from the moment the shell has started
  // it as it starts the stopped ones below, so that the kills fall before,
  // during and just after it.
  reset(folder, files, runner);
  const RunResult whole = run_shell(
      "start=$(date +%s%N); env --default-signal=INT,TERM,HUP setsid " + runner.launcher + " ./patch >/dev/null 2>&1 & pid=$!;"
      " wait $pid; status=$?; echo $((($(date +%s%N) - start) / 1000)); (exit $status)",
      folder.dir.path());
  ASSERT_EQ(whole.status, 1) << whole.err;
  ASSERT_EQ(faults_in(folder, files, Stage::kFinished), "");
  const long took = std::stol(whole.out);

  const char* given_seed = std::getenv("KILL_SEED");
  const unsigned seed = given_seed ? static_cast<unsigned>(std::stoul(given_seed)) : std::random_device{}();
  std::cout << "an install takes " << took / 1000 << " ms here; kill instants seeded with " << seed
            << " (KILL_SEED=" << seed << " repeats them)\n";
  SCOPED_TRACE("KILL_SEED=" + std::to_string(seed));
  std::mt19937 random(seed);
  std::uniform_int_distribution<long> delay(0, took * 5 / 4);

  const struct {
    const char* name;
    int number;
  } signals[] = {{"KILL", 9}, {"INT", 2}, {"TERM", 15}};
  for (const auto& signal : signals) {
    for (int kill = 0; kill < kKillsPerSignal; ++kill) {
      const long microseconds = delay(random);
      SCOPED_TRACE(std::string("SIG") + signal.name + " after " + std::to_string(microseconds) + " microseconds");
      reset(folder, files, runner);
      char seconds[32];
      std::snprintf(seconds, sizeof seconds, "%ld.%06ld", microseconds / 1000000, microseconds % 1000000);
      // The signals a shell's background job would ignore are let through.
      const RunResult stopped = run_shell(
          "env --default-signal=INT,TERM,HUP setsid " + runner.launcher + " ./patch >/dev/null & pid=$!; sleep " + seconds +
              "; kill -" + signal.name + " $pid 2>/dev/null; wait $pid; echo $?",
          folder.dir.path());
      const int status = stopped.out.empty() ? -1 : std::stoi(stopped.out);
      const bool hard_kill = signal.number == 9;
      EXPECT_EQ(faults_in(folder, files, hard_kill ? Stage::kKilled : Stage::kStopped), "") << stopped.err;
      if (!hard_kill) {
        EXPECT_TRUE(status == 128 + signal.number || status == 1) << "status " << status << "\n" << stopped.err;
        // Stopped before the second module: it was not touched.
        if (status == 128 + signal.number && stopped.err.find("Module #2 of 2") == std::string::npos) {
          EXPECT_TRUE(folder.holds("BAR.DLL", files[1].old_bytes));
          EXPECT_FALSE(folder.holds("BAR.OLD", files[1].old_bytes)) << "BAR.DLL was backed up";
        }
      }

      const RunResult rerun = run_shell(runner.launcher + " ./patch", folder.dir.path());
      EXPECT_TRUE(rerun.status == 1 || rerun.status == 11) << "rerun status " << rerun.status << "\n" << rerun.err;
      EXPECT_EQ(faults_in(folder, files, Stage::kFinished), "") << rerun.err;
    }
  }
}

TEST(KilledInstall, EveryNameWholeAtEveryInstantAndARerunFinishes) { stop_at_random_instants(Runner{}); }

// Killed at the one instant where a backup that is no link would leave the
// name empty: just before NEW takes its name (strace stops the patch as it
// enters that rename). The name still holds OLD, and a rerun finishes.
TEST(KilledInstall, JustBeforeNewTakesItsNameTheNameIsWhole) {
  if (run_shell("id -u", ".").out != "0\n") GTEST_SKIP() << "only root can act as another user";
  if (run_shell("command -v strace", ".").status != 0) GTEST_SKIP() << "no strace";
  const std::string owner = "61997", user = "61998";
  const struct {
    const char* label;
    Runner runner;
  } cases[] = {
      {"the backup a link", Runner{}},
      {"the backup a copy of another user's file",
       Runner{"setpriv --reuid=" + user + " --regid=" + user + " --clear-groups", owner, user}},
  };
  const Versions foo = versions_of("FOO.DLL", 256 * 1024, 103);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    InstallFolder folder;
    write_patch(folder.dir / "patch", {in_place(foo)}, stub_path());
    std::filesystem::permissions(folder.dir / "patch", std::filesystem::perms(0755));
    if (!c.runner.user.empty()) {
      ASSERT_EQ(run_shell("chown " + c.runner.user + " .", folder.dir.path()).status, 0);
    }
    reset(folder, {foo}, c.runner);
    const RunResult killed = run_shell("strace -f -o /dev/null -e trace=renameat -e inject=renameat:signal=KILL " +
                                           c.runner.launcher + " ./patch",
                                       folder.dir.path());
    EXPECT_EQ(killed.status, 128 + 9) << killed.err;
    EXPECT_TRUE(folder.holds("FOO.DLL", foo.old_bytes));
    const RunResult rerun = run_shell(c.runner.launcher + " ./patch", folder.dir.path());
    EXPECT_EQ(rerun.status, 1) << rerun.err;
    EXPECT_TRUE(folder.holds("FOO.DLL", foo.new_bytes));
  }
}

// What a run killed at one step or another leaves, made by hand: the rerun
// clears it and finishes the job.
TEST(KilledInstall, ARerunClearsWhatAKilledRunLeft) {
  const Versions foo = versions_of("FOO.DLL", 300 * 1024, 111);
  const Bytes cut_new(foo.new_bytes.begin(), foo.new_bytes.begin() + foo.new_bytes.size() / 2);
  const struct {
    const char* label;
    std::vector<std::pair<std::string, Bytes>> left;
    const char* link;  // a second name made for FOO.DLL's file, if any
    int status;
    std::vector<std::string> names;  // every name afterwards
  } cases[] = {
      {"killed while NEW was written", {{"FOO.DLL", foo.old_bytes}, {".FOO.DLL.deltarun", cut_new}}, nullptr, 1,
       {"FOO.DLL", "FOO.OLD"}},
      {"killed once NEW was whole and the backup made",
       {{"FOO.DLL", foo.old_bytes}, {".FOO.DLL.deltarun", foo.new_bytes}}, "FOO.OLD", 1,
       {"FOO.DLL", "FOO.O0", "FOO.OLD"}},
      {"killed once NEW had its name", {{"FOO.DLL", foo.new_bytes}, {"FOO.OLD", foo.old_bytes}}, nullptr, 11,
       {"FOO.DLL", "FOO.OLD"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    InstallFolder folder;
    for (const auto& [name, bytes] : c.left) folder.put(name, bytes);
    if (c.link) run_shell(std::string("ln FOO.DLL ") + c.link, folder.dir.path());

    const RunResult r = folder.install({in_place(foo)});
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(faults_in(folder, {foo}, Stage::kFinished), "");
    EXPECT_EQ(folder.names(), c.names);
  }
}

}  // namespace
