// The patch program turns echo off while it waits for the terminal to
// answer where its cursor is. Whatever ends it in that wait, the terminal is
// left in the mode it had. The terminal here is the pseudo-terminal of
// script(1), which answers no question, as a terminal that does not
// understand it would; the program is stopped while it waits, and the
// terminal's mode read on it afterwards.
#include <gtest/gtest.h>

#include <string>

#include "tests/program/patch_runner.h"
#include "tests/support/test_patch.h"

namespace {

using namespace test_support;

TEST(TerminalMode, KeptWhateverEndsTheWaitForAnAnswer) {
  if (run_shell("command -v script", ".").status != 0) GTEST_SKIP() << "no script(1) to make a terminal";
  const struct {
    const char* arguments;
    const char* signal;
    const char* end;  // the shell's status of the stopped program
  } cases[] = {
      {"-V", "INT", "130"},   // Ctrl-C
      {"-V", "QUIT", "131"},  // Ctrl-\ .
      {"-V", "TERM", "143"},
      {"-V", "HUP", "129"},
      {"", "INT", "130"},  // an install, at the banner
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("'") + c.arguments + "' stopped by SIG" + c.signal);
    ScratchDir dir;
    write_file(dir / "A.DLL", "a");
    write_patch(dir / "patch", {module_for("A.DLL", "B.DLL", to_bytes("a"), to_bytes("b"))}, stub_path());
    // The shell in the terminal: the program stopped in its wait (once echo
    // is off), then the terminal's echo and line mode as stty shows them.
    const std::string inside = "env --default-signal=INT,QUIT ./patch " + std::string(c.arguments) +
                               " >/dev/null & p=$!; n=0; until stty -a | grep -q -e '-echo '; do"
                               " n=$((n + 1)); [ $n -lt 2000 ] || break; done; kill -" + c.signal +
                               " $p; wait $p; s=$?; echo; echo status $s; stty -a | tr ' ;' '\\n\\n' | grep -x -e -echo "
                               "-e echo -e -icanon -e icanon";
    const RunResult r = run_shell("(sleep 2) | script -qec " + shell_quote("sh -c " + shell_quote(inside)) +
                                      " /dev/null | tr -d '\\r' | tail -n 3",
                                  dir.path());
    EXPECT_EQ(r.out, "status " + std::string(c.end) + "\nicanon\necho\n") << r.err;
  }
}

}  // namespace
