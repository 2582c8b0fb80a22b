// A program that is running from the file at the NEW name: the system lets
// nobody write into that file ("text file busy"), so the install must put a
// new file in its place, and the program keeps running on the old one.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/program/install_folder.h"

namespace {

using namespace test_support;

TEST(RunningProgramAtTheNewName, IsReplacedAndKeepsRunning) {
  const Bytes program = to_bytes(read_file("/bin/sleep"));
  ASSERT_GT(program.size(), 1000u) << "no program to run";
  // Still a program that runs: the system ignores bytes behind its parts.
  Bytes another_program = program;
  another_program.insert(another_program.end(), 100, 'x');
  Bytes new_version = program;
  for (size_t at = 64; at < new_version.size(); at += 997) new_version[at] ^= 0x5A;

  const struct {
    const char* label;
    std::vector<std::pair<std::string, Bytes>> before;
    std::string old_name;
    std::string running;  // the NEW name
    Files after;
  } cases[] = {
      {"in place", {{"FOO", program}}, "FOO", "FOO", {{"FOO", new_version}, {"FOO.OLD", program}}},
      {"another program at the NEW name", {{"A", program}, {"B", another_program}}, "A", "B",
       {{"A", program}, {"B", new_version}, {"B.OLD", another_program}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    InstallFolder folder;
    for (const auto& [name, bytes] : c.before) folder.put(name, bytes);
    run_shell("chmod 755 " + shell_quote(c.running), folder.dir.path());
    write_patch(folder.dir / "patch", {module_for(c.old_name, c.running, program, new_version)}, stub_path());

    // The shell's $! may name the process before it has become the program:
    // wait until the system shows it running the file.
    const RunResult r = run_shell(
        "./" + c.running + " 60 >/dev/null 2>&1 & pid=$!; tries=0\n"
        "while [ \"$(readlink /proc/$pid/exe)\" != \"$(pwd -P)/" + c.running + "\" ] && [ $tries -lt 1000 ]; do"
        " sleep 0.01; tries=$((tries + 1)); done\n"
        "kill -0 $pid && echo started\n"
        "setsid -w ./patch >/dev/null; status=$?\n"
        "kill -0 $pid && echo still running\n"
        "kill -9 $pid; wait $pid 2>/dev/null; (exit $status)",
        folder.dir.path());
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.out, "started\nstill running\n");
    EXPECT_EQ(r.err.find("busy"), std::string::npos) << r.err;
    folder.expect_exactly(c.after);
  }
}

}  // namespace
