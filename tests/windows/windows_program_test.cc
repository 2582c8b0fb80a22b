// Whole-program tests of the patch program for Windows: each case builds its
// patch twice, with `deltabuild --target linux` and `--target windows` (or,
// for a damaged archive, with the project's archive writer on each stub),
// installs it in two scratch folders that start alike, the Linux patch
// natively and the Windows one under wine, and expects the same exit status,
// the same text (but for the platform's name in the banner) and the same
// files, with the same bytes, time stamps and write permission.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/program_runner.h"
#include "tests/support/test_patch.h"

namespace fs = std::filesystem;
using test_support::Bytes;
using test_support::RunResult;
using test_support::ScratchDir;

namespace {

// A file: a name (a path in its tree), its bytes, and whether it is read-only.
struct File {
  std::string name;
  std::string bytes;
  bool read_only = false;
};
using Tree = std::vector<File>;

// Every file's time stamp before a run: 2001-02-03 04:05:06 UTC. NEW files
// carry their own, from the NEW tree, 2003-04-05 06:07:09 (an odd second,
// which the install rounds down).
constexpr int64_t kStartTime = 981173106;
constexpr int64_t kNewTreeTime = 1049522829;

// Seconds since 1970 as the time stamp of every file in `files`.
void set_times(const fs::path& folder, const std::vector<std::string>& files, int64_t seconds) {
  if (files.empty()) return;
  std::string command = "touch -d @" + std::to_string(seconds);
  for (const std::string& file : files) command += " " + test_support::shell_quote(file);
  ASSERT_EQ(test_support::run_shell(command, folder).status, 0);
}

// The time stamp of every name under `folder`, by its path there.
std::map<std::string, int64_t> times_under(const fs::path& folder) {
  std::map<std::string, int64_t> times;
  std::istringstream lines(test_support::run_shell("find . ! -name . -exec stat -c '%Y %n' {} +", folder).out);
  int64_t seconds = 0;
  std::string name;
  while (lines >> seconds && std::getline(lines, name)) times[name.substr(3)] = seconds;  // " ./NAME"
  return times;
}

void lay_out(const fs::path& folder, const Tree& tree, int64_t seconds) {
  std::vector<std::string> names;
  for (const File& file : tree) {
    const fs::path path = folder / file.name;
    fs::create_directories(path.parent_path());
    test_support::write_file(path, file.bytes);
    names.push_back(file.name);
  }
  set_times(folder, names, seconds);
  for (const File& file : tree) {
    const fs::path path = folder / file.name;
    if (file.read_only) fs::permissions(path, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                                        fs::perm_options::remove);
  }
}

// A file's bytes in a line: their count, an FNV-1a hash, and the start of
// them where it is plain text.
std::string summary(const std::string& bytes) {
  uint64_t hash = 14695981039346656037ull;
  for (unsigned char c : bytes) hash = (hash ^ c) * 1099511628211ull;
  std::string start;
  for (size_t i = 0; i < bytes.size() && i < 24 && bytes[i] >= ' ' && bytes[i] < 127; ++i) start += bytes[i];
  return std::to_string(bytes.size()) + " #" + std::to_string(hash % 1000000007) + " " + start;
}

// What a folder holds after a run, but the patch: one line per name, with
// its kind, size, time stamp, whether its owner may write it, and its bytes.
std::string state_of(const fs::path& folder, const std::string& patch) {
  const std::map<std::string, int64_t> times = times_under(folder);
  std::vector<std::string> lines;
  for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
    const std::string name = fs::relative(it->path(), folder).string();
    if (name == patch) continue;
    const fs::file_status status = fs::symlink_status(it->path());
    std::string line = name;
    if (fs::is_directory(status)) {
      line += " folder";
    } else {
      const bool writable = (status.permissions() & fs::perms::owner_write) != fs::perms::none;
      line += " time " + std::to_string(times.count(name) ? times.at(name) : -1) + (writable ? " writable" : " read-only") + " bytes " +
              summary(test_support::read_file(it->path()));
    }
    lines.push_back(line);
  }
  std::sort(lines.begin(), lines.end());
  std::string state;
  for (const std::string& line : lines) state += line + "\n";
  return state;
}

// The text of a run with the platform's name taken out of the banner.
std::string text_of(const RunResult& result) {
  std::string text = "out:\n" + result.out + "err:\n" + result.err;
  for (const char* name : {"(Linux)", "(Windows)"}) {
    for (size_t at = text.find(name); at != std::string::npos; at = text.find(name)) text.replace(at, strlen(name), "(PLATFORM)");
  }
  return text;
}

struct Runs {
  std::vector<RunResult> linux_runs, windows_runs;
  std::string linux_state, windows_state;
};

// One case: a patch from `old_tree` to `new_tree` made with deltabuild and
// `build_options`, run `runs` times with `arguments` in a folder that
// starts as `start`.
class WindowsProgramTest : public ::testing::Test {
 protected:
  static RunResult run_linux(const fs::path& folder, const std::string& arguments) {
    return test_support::run_shell("./patch " + arguments, folder);
  }
  static RunResult run_windows(const fs::path& folder, const std::string& arguments) {
    return test_support::run_shell(std::string(DELTA_WINE_RUN) + " patch.exe " + arguments, folder);
  }

  // Builds the pair of patches with deltabuild into linux_ and windows_.
  void build(const Tree& old_tree, const Tree& new_tree, const std::string& build_options = "") {
    lay_out(sources_ / "old", old_tree, kStartTime);
    lay_out(sources_ / "new", new_tree, kNewTreeTime);
    for (const auto& [target, patch] : {std::pair{"linux", linux_ / "patch"}, std::pair{"windows", windows_ / "patch"}}) {
      const RunResult built = test_support::run_shell(
          test_support::shell_quote(test_support::program_path("deltabuild").string()) + " -q --target " + target +
              " " + build_options + " -o " + test_support::shell_quote(patch.string()) + " old new",
          sources_.path());
      ASSERT_EQ(built.status, 0) << built.err;
    }
    ASSERT_TRUE(fs::exists(windows_ / "patch.exe"));
    ASSERT_FALSE(fs::exists(windows_ / "patch"));
  }

  // Writes the pair of patches with the archive writer.
  void write(const std::vector<test_support::TestModule>& modules) {
    test_support::write_patch(linux_ / "patch", modules, test_support::program_path("deltarun"));
    test_support::write_patch(windows_ / "patch.exe", modules, test_support::program_path("deltarun.exe"));
  }

  // Lays out `start` in both folders, runs each patch with each of
  // `argument_lists` in turn, and expects both sides to agree.
  Runs run_both(const Tree& start, const std::vector<std::string>& argument_lists = {""}) {
    lay_out(linux_.path(), start, kStartTime);
    lay_out(windows_.path(), start, kStartTime);
    Runs runs;
    for (const std::string& arguments : argument_lists) {
      runs.linux_runs.push_back(run_linux(linux_.path(), arguments));
      runs.windows_runs.push_back(run_windows(windows_.path(), arguments));
      const RunResult &on_linux = runs.linux_runs.back(), &on_windows = runs.windows_runs.back();
      EXPECT_EQ(on_windows.status, on_linux.status) << "with '" << arguments << "'\n" << text_of(on_windows);
      EXPECT_EQ(text_of(on_windows), text_of(on_linux)) << "with '" << arguments << "'";
    }
    runs.linux_state = state_of(linux_.path(), "patch");
    runs.windows_state = state_of(windows_.path(), "patch.exe");
    EXPECT_EQ(runs.windows_state, runs.linux_state);
    return runs;
  }

  ScratchDir sources_, linux_, windows_;
};

const Tree kOldTree = {{"app.exe", "version one of the program, " + test_support::noise(3000, 1)},
                       {"data/table.dat", "table 1 " + test_support::noise(500, 2)},
                       {"readme.txt", "same in both"}};
const Tree kNewTree = {{"app.exe", "version two of the program, " + test_support::noise(3000, 1) + " and more"},
                       {"data/table.dat", "table 2 " + test_support::noise(500, 2)},
                       {"readme.txt", "same in both"},
                       {"notes.txt", "a file that only the new version has"}};

TEST_F(WindowsProgramTest, ListsTheModules) {
  build(kOldTree, kNewTree, "--producer 'Example Software'");
  const Runs runs = run_both(kOldTree, {"-V"});
  EXPECT_NE(runs.windows_runs[0].err.find("(Windows)"), std::string::npos) << runs.windows_runs[0].err;
  EXPECT_NE(runs.windows_runs[0].err.find("app.exe=>app.exe"), std::string::npos) << runs.windows_runs[0].err;
}

TEST_F(WindowsProgramTest, ShowsItsUsage) {
  build(kOldTree, kNewTree);
  run_both({}, {"-h", "-X"});
}

TEST_F(WindowsProgramTest, InstallsKeepingBackupsThenFindsItDone) {
  build(kOldTree, kNewTree, "--comment 'Fixes printing.'");
  const Runs runs = run_both(kOldTree, {"", ""});
  // Every NEW file in place with its own time stamp, rounded down to an even
  // second, and every OLD one kept under its backup name.
  EXPECT_NE(runs.windows_state.find("app.exe time 1049522828 writable bytes 3037 "), std::string::npos)
      << runs.windows_state;
  EXPECT_NE(runs.windows_state.find("app.OLD time 981173106 writable bytes 3028 "), std::string::npos)
      << runs.windows_state;
  EXPECT_NE(runs.windows_state.find("notes.txt time 1049522828"), std::string::npos) << runs.windows_state;
  EXPECT_NE(runs.windows_runs[1].err.find("already"), std::string::npos) << runs.windows_runs[1].err;
}

TEST_F(WindowsProgramTest, RefusesAWrongOldFileAndGoesOn) {
  build(kOldTree, kNewTree);
  Tree start = kOldTree;
  start[0].bytes = "a build of the program that the patch does not know";
  run_both(start);
}

TEST_F(WindowsProgramTest, ReportsMissingOldFiles) {
  build(kOldTree, kNewTree);
  run_both({{"readme.txt", "same in both"}});
}

TEST_F(WindowsProgramTest, AsksForThePassword) {
  build(kOldTree, kNewTree, "--password 'open sesame'");
  run_both(kOldTree, {"-V", "", "-Pwrong", "'-Popen sesame'"});
}

TEST_F(WindowsProgramTest, KeepsAReadOnlyFileReadOnly) {
  Tree start = kOldTree;
  start[0].read_only = true;
  build(kOldTree, kNewTree);
  const Runs runs = run_both(start);
  EXPECT_NE(runs.windows_state.find("app.exe time 1049522828 read-only"), std::string::npos) << runs.windows_state;
}

TEST_F(WindowsProgramTest, KeepsAnUnknownFileAtTheNewName) {
  build({{"old.dll", "the old library " + test_support::noise(700, 3)}},
        {{"new.dll", "the new library " + test_support::noise(700, 3)}}, "");
  // The patch makes new.dll from old.dll; a file of another kind stands at
  // new.dll and is kept under its backup name.
  run_both({{"old.dll", "the old library " + test_support::noise(700, 3)}, {"new.dll", "something else"}});
}

// All or nothing: a module whose NEW file fails its CRC-32 leaves every
// name as it was, with no draft left behind; the next module still runs.
TEST_F(WindowsProgramTest, LeavesEverythingAsItWasWhenNewIsCorrupt) {
  const Bytes old_bytes = test_support::to_bytes("old contents " + test_support::noise(400, 4));
  const Bytes new_bytes = test_support::to_bytes("new contents " + test_support::noise(400, 5));
  test_support::TestModule corrupt = test_support::module_for("prog.exe", "prog.exe", old_bytes, new_bytes);
  corrupt.damage = [](zop::ModuleHeader* header) { header->new_crc ^= 1; };
  test_support::TestModule good = test_support::module_for("lib.dll", "lib.dll", old_bytes, new_bytes);
  write({corrupt, good});
  const std::string old_text(old_bytes.begin(), old_bytes.end());
  const Runs runs = run_both({{"prog.exe", old_text}, {"lib.dll", old_text}});
  EXPECT_NE(runs.windows_state.find("prog.exe time 981173106 writable bytes 413 "), std::string::npos)
      << runs.windows_state;
  EXPECT_EQ(runs.windows_state.find(".deltarun"), std::string::npos) << runs.windows_state;
}

// A draft left by a killed run is cleared away, and the rerun finishes.
TEST_F(WindowsProgramTest, FinishesAfterAKilledRun) {
  build(kOldTree, kNewTree);
  Tree start = kOldTree;
  start.push_back({".app.exe.deltarun", "half a program"});
  start.push_back({"data/.table.dat.deltarun", "half a table"});
  const Runs runs = run_both(start);
  EXPECT_EQ(runs.windows_state.find(".deltarun"), std::string::npos) << runs.windows_state;
}

// A folder where a NEW file should go is never replaced.
TEST_F(WindowsProgramTest, LeavesAFolderAtTheNewName) {
  build(kOldTree, kNewTree);
  Tree start = kOldTree;
  start.push_back({"notes.txt/inside", "a file in a folder"});
  run_both(start);
}

TEST_F(WindowsProgramTest, ReadsNamesAsUtf8) {
  build({{"f\xc3\xbcr.txt", "alt " + test_support::noise(300, 6)}}, {{"f\xc3\xbcr.txt", "neu " + test_support::noise(300, 6)}});
  const Runs runs = run_both({{"f\xc3\xbcr.txt", "alt " + test_support::noise(300, 6)}}, {"-V", ""});
  EXPECT_NE(runs.windows_state.find("f\xc3\xbcr.txt time 1049522828 writable bytes 304 "), std::string::npos)
      << runs.windows_state;
}

// Control bytes in names reach the log as glyphs on Windows as on Linux.
TEST_F(WindowsProgramTest, ListsNamesAsTheyAre) {
  write({test_support::module_for("a\rb\x1b[2K.txt", "c\n\b\ad.txt", {}, {})});
  const Runs runs = run_both({}, {"-V"});
  EXPECT_NE(runs.windows_runs[0].err.find("#01-a♪b←[2K.txt=>c◙◘•d.txt \n"), std::string::npos)
      << runs.windows_runs[0].err;
}

// A name that is not valid UTF-8 cannot be opened on Windows: the module
// fails as for a missing file. (On Linux such a name is a name like any
// other, so only the Windows side is checked.)
TEST_F(WindowsProgramTest, CannotOpenANameThatIsNotUtf8) {
  const Bytes old_bytes = test_support::to_bytes("old " + test_support::noise(300, 7));
  const Bytes new_bytes = test_support::to_bytes("new " + test_support::noise(300, 7));
  write({test_support::module_for("bad\xff.txt", "bad\xff.txt", old_bytes, new_bytes)});
  const RunResult missing_linux = run_linux(linux_.path(), "");
  const RunResult on_windows = run_windows(windows_.path(), "");
  EXPECT_EQ(on_windows.status, missing_linux.status);
  EXPECT_EQ(text_of(on_windows), text_of(missing_linux));
}

}  // namespace

namespace {

// A program that runs while it is patched cannot be replaced on Windows, but
// can be renamed: it is moved aside to a hidden name, NEW takes its name,
// and the moved file goes at the next restart. The program runs on.
TEST_F(WindowsProgramTest, PatchesAProgramThatIsRunning) {
  const std::string program = test_support::read_file(test_support::program_path("sleeper.exe"));
  build({{"app.exe", program}}, {{"app.exe", program + "version two"}});
  lay_out(windows_.path(), {{"app.exe", program}}, kStartTime);
  const std::string wine = DELTA_WINE_RUN;
  const RunResult run = test_support::run_shell(
      "(" + wine + " app.exe 3 & sleep 1.5; " + wine + " patch.exe; status=$?; wait $! || status=99; exit $status)",
      windows_.path());
  EXPECT_EQ(run.status, 1) << run.err;
  const std::string state = state_of(windows_.path(), "patch.exe");
  EXPECT_NE(state.find("app.exe time 1049522828 writable bytes " + std::to_string(program.size() + 11)),
            std::string::npos)
      << state;
  EXPECT_NE(state.find("app.OLD time 981173106 writable bytes " + std::to_string(program.size())), std::string::npos)
      << state;
  // The program that ran, kept aside until the next restart.
  EXPECT_NE(state.find(".app.exe."), std::string::npos) << state;
}

// deltabuild.exe, on two threads under wine, writes the very patch that
// deltabuild writes on Linux for Windows. A patch records NEW's access time,
// which a build moves by reading NEW: the trees are laid out afresh before
// each build.
TEST_F(WindowsProgramTest, TheBuilderForWindowsWritesTheSamePatch) {
  const std::string options = " -q -j 2 --comment 'Fixes printing.' -o ";
  const std::string on_linux = test_support::shell_quote(test_support::program_path("deltabuild").string()) +
                               " --target windows" + options + "linux.exe old new";
  const std::string on_windows = std::string(DELTA_WINE_RUN) + " " +
                                 test_support::shell_quote(test_support::program_path("deltabuild.exe").string()) +
                                 options + "windows.exe old new";
  for (const std::string& command : {on_linux, on_windows}) {
    lay_out(sources_ / "old", kOldTree, kStartTime);
    lay_out(sources_ / "new", kNewTree, kNewTreeTime);
    const RunResult built = test_support::run_shell(command, sources_.path());
    ASSERT_EQ(built.status, 0) << command << "\n" << built.err;
  }
  const std::string from_linux = test_support::read_file(sources_ / "linux.exe");
  const std::string from_windows = test_support::read_file(sources_ / "windows.exe");
  ASSERT_EQ(from_windows.size(), from_linux.size());
  const auto differ = std::mismatch(from_windows.begin(), from_windows.end(), from_linux.begin());
  EXPECT_TRUE(differ.first == from_windows.end()) << "the first byte that differs: " << (differ.first - from_windows.begin());
}

}  // namespace

namespace {

// wine shows the machine's root as drive Z:.
std::string windows_path(const fs::path& path) { return "Z:" + path.string(); }

int64_t inode_of(const fs::path& path) {
  return std::stoll(test_support::run_shell("stat -c %i " + test_support::shell_quote(path.string()), ".").out);
}

// replace.exe gives a program in use a fresh file with the same bytes and
// time stamp at its name, free to be written; the running one is moved to a
// hidden name, kept there until the next restart. A file that nothing holds
// is released without a trace, and anything else is passed over silently.
TEST(WindowsReplaceTest, ReleasesAProgramInUseAndPassesOverTheRest) {
  ScratchDir dir;
  const std::string program = test_support::read_file(test_support::program_path("sleeper.exe"));
  lay_out(dir.path(), {{"app.exe", program}, {"lib.dll", "a library nothing holds"}}, kStartTime);
  fs::create_directory(dir / "folder");
  const int64_t app_before = inode_of(dir / "app.exe"), lib_before = inode_of(dir / "lib.dll");
  const std::string wine = DELTA_WINE_RUN;
  const std::string replace = test_support::shell_quote(test_support::program_path("replace.exe").string());
  const RunResult run = test_support::run_shell(
      "(" + wine + " app.exe 3 & sleep 1.5; " + wine + " " + replace + " " +
          test_support::shell_quote(windows_path(dir / "app.exe")) + " " +
          test_support::shell_quote(windows_path(dir / "lib.dll")) + " " +
          test_support::shell_quote(windows_path(dir / "folder")) + " " +
          test_support::shell_quote(windows_path(dir / "missing.dll")) + "; status=$?; wait $! || status=99; exit $status)",
      dir.path());
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "");
  const std::string state = state_of(dir.path(), "");
  EXPECT_NE(state.find("app.exe time 981173106 writable bytes " + std::to_string(program.size())), std::string::npos)
      << state;
  EXPECT_NE(state.find("lib.dll time 981173106 writable bytes 23 "), std::string::npos) << state;
  EXPECT_NE(inode_of(dir / "app.exe"), app_before);
  EXPECT_NE(inode_of(dir / "lib.dll"), lib_before);
  // The program that ran, moved aside; nothing else.
  EXPECT_NE(state.find(".app.exe."), std::string::npos) << state;
  EXPECT_EQ(state.find(".lib.dll."), std::string::npos) << state;
  EXPECT_EQ(std::count(state.begin(), state.end(), '\n'), 4) << state;
}

// A file whose name another answers to ("Foo.txt" beside "foo.txt") could
// not come back once moved aside: it is passed over, and both stay.
TEST(WindowsReplaceTest, PassesOverAFileWhoseNameAnotherAnswersTo) {
  ScratchDir dir;
  lay_out(dir.path(), {{"Foo.txt", "the file"}, {"foo.txt", "another file"}}, kStartTime);
  const std::string before = state_of(dir.path(), "");
  const int64_t inode_before = inode_of(dir / "Foo.txt");
  const RunResult run = test_support::run_shell(
      std::string(DELTA_WINE_RUN) + " " + test_support::shell_quote(test_support::program_path("replace.exe").string()) +
          " " + test_support::shell_quote(windows_path(dir / "Foo.txt")),
      dir.path());
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(state_of(dir.path(), ""), before);
  EXPECT_EQ(inode_of(dir / "Foo.txt"), inode_before);
}

TEST(WindowsReplaceTest, ShowsItsUsage) {
  const RunResult run = test_support::run_shell(
      std::string(DELTA_WINE_RUN) + " " + test_support::shell_quote(test_support::program_path("replace.exe").string()),
      ".");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out,
            "Usage: Replace ModuleName [ModuleName ...]\r\nNote: ModuleName must be a fully qualified path.\r\n");
}

}  // namespace

namespace {

const std::string kOldText = "the old version " + test_support::noise(900, 8);
const std::string kNewText = "the new version " + test_support::noise(900, 8) + " and more";

RunResult run_patch_under_wine(const fs::path& folder) {
  return test_support::run_shell(std::string(DELTA_WINE_RUN) + " patch.exe", folder);
}

void write_windows_patch(const fs::path& folder, const std::vector<test_support::TestModule>& modules) {
  test_support::write_patch(folder / "patch.exe", modules, test_support::program_path("deltarun.exe"));
}

// What each module of a run showed, in module order: the text from its
// "Module #" line to the next.
std::vector<std::string> module_texts(const std::string& err) {
  std::vector<std::string> texts;
  for (size_t at = err.find("Module #"); at != std::string::npos;) {
    const size_t next = err.find("Module #", at + 1);
    texts.push_back(err.substr(at, next == std::string::npos ? std::string::npos : next - at));
    at = next;
  }
  return texts;
}

// A device is never a file to install: a name in the device namespace, or
// with a part that Windows reserves for a device, in any case, with an
// extension or trailing dots and spaces, ends its module as a name that
// cannot be opened (7 as OLD, 8 as NEW) before anything changes. Names that
// only resemble them are files like any other.
TEST(WindowsDeviceNames, AreNeverOpenedAsFiles) {
  const std::vector<std::string> devices = {
      "nul", "NUL", "con", "Aux", "prn", "com1", "COM9", "lpt1", "LPT9", "com\xc2\xb9", "conin$", "CONOUT$",
      "nul.txt", "Con.tar.gz", "nul.", "nul  ", "nul .txt", "lpt1:", "aux:stream",
      "sub/nul/b.txt", "sub\\CON\\b.txt", "aux/b.txt", "sub/com1.log/b.txt", "CON./b.txt",
      "\\\\.\\nul", "//./nul", "\\\\.\\pipe\\deltarun", "\\\\.", "\\\\?\\GLOBALROOT\\Device\\Null",
      "\\??\\nul", "\\\\?\\Volume{00000000-0000-0000-0000-000000000000}\\b.txt", "\\\\?\\nul", "C:nul",
      "\\\\?\\C:\\nul",
  };
  const std::vector<std::string> files = {"console.txt", "nullify", "com10", "lpt", "x.nul", "conin", "sub/auxiliary"};
  using Names = std::vector<std::pair<std::string, std::string>>;  // OLD and NEW of each module
  Names as_new, as_old, in_place, resembling;
  for (const std::string& name : devices) {
    as_new.push_back({"a.txt", name});
    as_old.push_back({name, "b.txt"});
    in_place.push_back({name, name});
  }
  for (const std::string& name : files) resembling.push_back({"a.txt", name});
  const struct {
    const char* label;
    Names names;
    int status;
    const char* each_shows;  // null: each installs
  } cases[] = {
      {"devices as NEW", as_new, 8, "Can't create NEW file !"},
      {"devices as OLD", as_old, 7, "Can't open OLD file !"},
      {"devices as OLD and NEW at once", in_place, 7, "Can't open OLD file !"},
      {"names that resemble devices", resembling, 1, nullptr},
  };
  const Bytes old_bytes = test_support::to_bytes(kOldText), new_bytes = test_support::to_bytes(kNewText);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ScratchDir dir;
    lay_out(dir.path(), {{"a.txt", kOldText}, {"sub/a.txt", kOldText}}, kStartTime);
    std::vector<test_support::TestModule> modules;
    for (const auto& [old_name, new_name] : c.names)
      modules.push_back(test_support::module_for(old_name, new_name, old_bytes, new_bytes));
    write_windows_patch(dir.path(), modules);
    const std::string before = state_of(dir.path(), "patch.exe");
    const RunResult run = run_patch_under_wine(dir.path());
    EXPECT_EQ(run.status, c.status) << run.err;
    const std::vector<std::string> texts = module_texts(run.err);
    ASSERT_EQ(texts.size(), c.names.size()) << run.err;
    for (const std::string& text : texts) {
      if (c.each_shows) {
        EXPECT_NE(text.find(c.each_shows), std::string::npos) << text;
      } else {
        EXPECT_EQ(text.find("Can't"), std::string::npos) << text;
      }
    }
    if (c.each_shows) {
      EXPECT_EQ(state_of(dir.path(), "patch.exe"), before);
    } else {
      for (const std::string& name : files)
        EXPECT_EQ(summary(test_support::read_file(dir / name)), summary(kNewText)) << name;
    }
  }
}

// A held file (read-only, or a program that runs) is moved aside for NEW to
// take its name. Where another name of the folder answers to its name too
// ("Foo.txt" beside "foo.txt", which wine allows, as does a share served
// from a folder that tells case apart), the file could not come back once
// moved: the module ends with 8 and changes nothing, run after run.
TEST_F(WindowsProgramTest, LeavesAHeldFileWhoseNameAnotherAnswersTo) {
  build({{"Foo.txt", kOldText}}, {{"Foo.txt", kNewText}});
  lay_out(windows_.path(), {{"Foo.txt", kOldText, true}, {"foo.txt", "another file"}}, kStartTime);
  const std::string before = state_of(windows_.path(), "patch.exe");
  for (int run = 0; run < 2; ++run) {
    const RunResult result = run_patch_under_wine(windows_.path());
    EXPECT_EQ(result.status, 8) << result.err;
    EXPECT_NE(result.err.find("Can't create NEW file !"), std::string::npos) << result.err;
    EXPECT_EQ(state_of(windows_.path(), "patch.exe"), before);
  }
}

TEST_F(WindowsProgramTest, LeavesARunningProgramWhoseNameAnotherAnswersTo) {
  const std::string program = test_support::read_file(test_support::program_path("sleeper.exe"));
  build({{"App.exe", program}}, {{"App.exe", program + "version two"}});
  lay_out(windows_.path(), {{"App.exe", program}, {"app.exe", "another file"}}, kStartTime);
  const std::string before = state_of(windows_.path(), "patch.exe");
  const std::string wine = DELTA_WINE_RUN;
  const RunResult run = test_support::run_shell(
      "(" + wine + " App.exe 3 & sleep 1.5; " + wine + " patch.exe; status=$?; wait $! || status=99; exit $status)",
      windows_.path());
  EXPECT_EQ(run.status, 8) << run.err;
  // The backup, a second link of the running program, cannot be removed
  // while it runs: it is hidden, to go at the next restart.
  std::string after = state_of(windows_.path(), "patch.exe");
  const size_t hidden = after.find(".App.OLD.");
  ASSERT_NE(hidden, std::string::npos) << after;
  const size_t line_end = after.find('\n', hidden);
  EXPECT_NE(after.substr(hidden, line_end - hidden).find(".gone time 981173106 writable bytes " + std::to_string(program.size())),
            std::string::npos)
      << after;
  after.erase(hidden, line_end + 1 - hidden);
  EXPECT_EQ(after, before);
}

// The file that an install moved aside and could not put back stays under
// its hidden name; the next run, finding the name empty, puts it back there
// and installs. A file at the name is never replaced so, and only a name
// the move aside gives counts.
TEST_F(WindowsProgramTest, PutsBackAFileLeftAside) {
  build({{"Foo.txt", kOldText}}, {{"Foo.txt", kNewText}});
  const struct {
    const char* label;
    Tree start;
    int status;
    std::vector<std::string> after;  // every name afterwards
  } cases[] = {
      {"left aside by an install", {{".Foo.txt.32-0.old", kOldText, true}}, 1, {"Foo.OLD", "Foo.txt"}},
      {"left aside by replace", {{".Foo.txt.1032-12.released", kOldText}}, 1, {"Foo.OLD", "Foo.txt"}},
      {"in another case", {{".FOO.TXT.32-0.old", kOldText}}, 1, {"Foo.OLD", "Foo.txt"}},
      {"while a file stands at the name", {{"Foo.txt", kOldText}, {".Foo.txt.32-0.old", "an older version"}}, 1,
       {".Foo.txt.32-0.old", "Foo.OLD", "Foo.txt"}},
      {"names that only resemble one",
       {{".Foo.txt.old", kOldText}, {".Foo.txt.32-x.old", kOldText}, {".Foo.txt.32-0.older", kOldText},
        {".Foo.txt.32.old", kOldText}, {"Foo.txt.32-0.old", kOldText}},
       7, {".Foo.txt.32-0.older", ".Foo.txt.32-x.old", ".Foo.txt.32.old", ".Foo.txt.old", "Foo.txt.32-0.old"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ScratchDir dir;
    fs::copy_file(windows_ / "patch.exe", dir / "patch.exe");
    lay_out(dir.path(), c.start, kStartTime);
    const RunResult run = run_patch_under_wine(dir.path());
    EXPECT_EQ(run.status, c.status) << run.err;
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.path()))
      if (entry.path().filename() != "patch.exe") names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, c.after);
    if (c.status == 1) {
      EXPECT_EQ(summary(test_support::read_file(dir / "Foo.txt")), summary(kNewText));
      EXPECT_EQ(summary(test_support::read_file(dir / "Foo.OLD")), summary(kOldText));
    }
  }
}

// Names compare as the file system compares them: on Windows X and x are
// one name, so a module that fails for X is made good by one that installs
// x (on Linux they are two files, and X is left without its NEW version).
TEST_F(WindowsProgramTest, TellsNamesApartAsTheFileSystemDoes) {
  const Bytes old_bytes = test_support::to_bytes(kOldText), new_bytes = test_support::to_bytes(kNewText);
  write({test_support::module_for("B", "X", old_bytes, new_bytes), test_support::module_for("a", "x", old_bytes, new_bytes)});
  lay_out(linux_.path(), {{"a", kOldText}}, kStartTime);
  lay_out(windows_.path(), {{"a", kOldText}}, kStartTime);
  const RunResult on_linux = run_linux(linux_.path(), ""), on_windows = run_windows(windows_.path(), "");
  const std::vector<std::string> linux_texts = module_texts(on_linux.err), windows_texts = module_texts(on_windows.err);
  EXPECT_EQ(windows_texts, linux_texts);
  ASSERT_EQ(windows_texts.size(), 2u) << on_windows.err;
  EXPECT_NE(windows_texts[0].find("Can't open OLD file !"), std::string::npos) << windows_texts[0];
  EXPECT_EQ(on_linux.status, 7) << on_linux.err;
  EXPECT_EQ(on_windows.status, 1) << on_windows.err;
  EXPECT_EQ(state_of(windows_.path(), "patch.exe"), state_of(linux_.path(), "patch"));
}

}  // namespace
