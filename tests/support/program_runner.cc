/*
 * Runs a command by wrapping it in a shell script that sends its output, error text and exit
 * status to three files in a private ScratchDir. run_shell reads these back before the folder's
 * destructor removes them. Paths are quoted once inside the script, and the script is quoted again
 * for the outer shell.
 */
#include "tests/support/program_runner.h"

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace test_support {

namespace fs = std::filesystem;

ScratchDir::ScratchDir() {
  static std::atomic<unsigned> serial{0};
  std::random_device entropy;
  for (int attempt = 0; attempt < 100; ++attempt) {
    fs::path candidate = fs::temp_directory_path() /
                         ("delta-test-" + std::to_string(entropy()) + "-" + std::to_string(serial++));
    // False means the name was taken, so the object adopts, and later removes, only a folder it
    // made.
    if (fs::create_directory(candidate)) {
      path_ = candidate;
      return;
    }
  }
  throw std::runtime_error("cannot make a scratch folder");
}

ScratchDir::~ScratchDir() {
  std::error_code ignored;
  // Tests may leave read-only folders behind; make them writable first.
  for (auto it = fs::recursive_directory_iterator(path_, ignored); it != fs::recursive_directory_iterator();
       it.increment(ignored)) {
    // The rights must be there before increment() descends into the folder. Links are skipped
    // because permissions() would change their targets.
    if (it->is_directory(ignored) && !it->is_symlink(ignored))
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
  }
  fs::remove_all(path_, ignored);
}

std::string shell_quote(const std::string& text) {
  std::string quoted = "'";
  // With its quote closed, escaped and reopened, it's becomes 'it'\''s'.
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void write_file(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

RunResult run_shell(const std::string& command, const fs::path& directory) {
  ScratchDir capture;
  const fs::path out = capture / "out", err = capture / "err", status = capture / "status";
  // The newline lets the command end in a shell comment without hiding the brace. If cd fails, its
  // status is the one recorded.
  const std::string script = "cd " + shell_quote(directory.string()) + " && { " + command + "\n} <" +
                             "/dev/null >" + shell_quote(out.string()) + " 2>" + shell_quote(err.string()) +
                             "; echo $? >" + shell_quote(status.string());
  // This is the status of the final echo, not of the command, whose own failure is a normal
  // result.
  if (std::system(("/bin/sh -c " + shell_quote(script)).c_str()) != 0)
    throw std::runtime_error("cannot run: " + command);
  RunResult result;
  result.status = std::stoi(read_file(status));
  result.out = read_file(out);
  result.err = read_file(err);
  return result;
}

fs::path program_path(const std::string& name) { return fs::path(DELTA_BIN_DIR) / name; }

fs::path stub_path() { return program_path(DELTA_STUB_UNDER_TEST); }

}  // namespace test_support
