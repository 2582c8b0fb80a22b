/*
 * Runs `replace` and looks at files from outside through shell commands, with paths quoted into
 * each command line. Where a test cannot go on without the answer, the command goes through
 * checked_output, which throws on failure, so that a broken probe is not taken for an empty
 * result. Facts and snapshots come back as text for comparing before and after a run.
 * RunningProgram keeps a background process by its id, from a constructor that waits until the
 * program really runs to a destructor that kills it.
 */
#include "tests/replace/replace_runner.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace replace_test {

namespace fs = std::filesystem;
using test_support::run_shell;
using test_support::shell_quote;

namespace {

// The output keeps its final line end, which is why running_as_root compares with "0\n".
std::string checked_output(const std::string& command, const fs::path& directory) {
  const test_support::RunResult result = run_shell(command, directory);
  if (result.status != 0) throw std::runtime_error(command + ": " + result.err);
  return result.out;
}

}  // namespace

test_support::RunResult run_replace(const std::vector<std::string>& arguments, const fs::path& directory,
                                    bool unprivileged) {
  std::string command = shell_quote(test_support::program_path("replace").string());
  for (const std::string& argument : arguments) command += " " + shell_quote(argument);
  // Only root can switch ids this way; any other caller is unprivileged already, so the command
  // runs as it is.
  if (unprivileged && running_as_root())
    command = "setpriv --reuid=65534 --regid=65534 --clear-groups " + command;
  return run_shell(command, directory);
}

bool running_as_root() { return checked_output("id -u", fs::current_path()) == "0\n"; }

std::string free_user_id() {
  // The loop stops at the first id that neither accounts nor groups know, so the output is one
  // line, or nothing when the whole range is taken.
  std::string id = run_shell("for id in $(seq 61000 61999); do"
                             " getent passwd $id >/dev/null || getent group $id >/dev/null || { echo $id; break; }; done",
                             fs::current_path())
                       .out;
  // Drops the line end; pop_back on an empty string would be undefined.
  if (!id.empty()) id.pop_back();
  return id;
}

std::string as_user(const std::string& id) {
  return "setpriv --reuid=" + id + " --regid=" + id + " --clear-groups";
}

FileFacts facts_of(const fs::path& path) {
  // The order of the format must match the order of extraction below. Times stay text, so no
  // nanosecond is lost to rounding.
  std::istringstream fields(
      checked_output("stat -c '%i %a %u %g %.9X %.9Y' " + shell_quote(path.string()), fs::current_path()));
  FileFacts facts;
  fields >> facts.inode >> facts.mode >> facts.owner >> facts.group >> facts.access_time >> facts.modify_time;
  return facts;
}

bool same_but_inode(const FileFacts& a, const FileFacts& b) {
  return a.mode == b.mode && a.owner == b.owner && a.group == b.group && a.access_time == b.access_time &&
         a.modify_time == b.modify_time;
}

bool same_but_inode_and_access_time(const FileFacts& a, const FileFacts& b) {
  return a.mode == b.mode && a.owner == b.owner && a.group == b.group && a.modify_time == b.modify_time;
}

std::string folder_snapshot(const fs::path& folder) {
  // Folders match the first branch and are printed without times or size: making and removing a
  // temporary file would change a folder's modification time even when nothing is left behind.
  // Sorting in the C locale makes two snapshots comparable as strings.
  return checked_output(
      "find . -mindepth 1 \\( -type d -printf '%p %y %i %m\\n' \\) -o -printf '%p %y %i %m %U %G %s %T@ %l\\n'"
      " | LC_ALL=C sort",
      folder);
}

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  // The iterator gives entries in no particular order.
  std::sort(names.begin(), names.end());
  return names;
}

bool opens_for_writing(const fs::path& path) {
  // Append mode opens without truncating, so the probe leaves the contents alone.
  std::ofstream out(path, std::ios::binary | std::ios::app);
  return out.is_open();
}

RunningProgram::RunningProgram(const fs::path& program, const std::string& arguments,
                               const std::string& launcher) {
  // Resolved fully, because /proc/PID/exe names the real file and is compared with this path.
  const fs::path file = fs::canonical(program);
  // The shell's $! may name the process before it has become the program;
  // wait until the system shows it running the file.
  const std::string started = checked_output(
      launcher + " ./" + shell_quote(file.filename().string()) + " " + arguments + " >/dev/null 2>&1 &\n" +
          "pid=$!; tries=0\n"
          "while [ \"$(readlink /proc/$pid/exe)\" != " +
          shell_quote(file.string()) +
          " ] && [ $tries -lt 1000 ]; do sleep 0.01; tries=$((tries + 1)); done\n"
          "echo $pid",
      file.parent_path());
  pid_ = started.substr(0, started.find('\n'));
  // The shell gives up after 1000 waits of 0.01 seconds, so the result is checked again. The
  // destructor does not run when a constructor throws, hence the explicit kill.
  if (executable() != file) {
    kill();
    throw std::runtime_error("did not start: " + file.string());
  }
}

RunningProgram::~RunningProgram() { kill(); }

// Waits at most 500 times 0.01 seconds, about five seconds. Nothing may escape, since the
// destructor calls this.
void RunningProgram::kill() noexcept {
  try {
    // Until it is gone or a zombie: a step it was taking when the signal came
    // (a rename) may still land after kill returns.
    run_shell("kill -9 " + pid_ + " 2>/dev/null; tries=0; while [ $tries -lt 500 ] && [ -e /proc/" + pid_ +
                  " ] && [ \"$(cut -d' ' -f3 /proc/" + pid_ + "/stat 2>/dev/null)\" != Z ]; do sleep 0.01;"
                  " tries=$((tries + 1)); done",
              fs::current_path());
  } catch (...) {
    // Nothing more can be done for a process that cannot even be signalled.
  }
}

bool RunningProgram::alive() const {
  // Signal 0 delivers nothing and only tests whether the process can be signalled.
  return run_shell("kill -0 " + pid_, fs::current_path()).status == 0;
}

fs::path RunningProgram::executable() const {
  // With an error code the call does not throw: a process that is gone yields an empty path, which
  // equals no program file.
  std::error_code unknown;
  return fs::read_symlink("/proc/" + pid_ + "/exe", unknown);
}

}  // namespace replace_test
