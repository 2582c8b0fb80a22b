// Runs the project's programs from whole-program tests: each test gets a
// scratch folder, and a command's exit status, standard output and standard
// error are captured in files there.
#pragma once

#include <filesystem>
#include <string>

namespace test_support {

// A fresh, empty folder under the system's temporary folder, removed with
// everything in it when the object goes.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

struct RunResult {
  int status = -1;  // exit status, or 128 + signal number
  std::string out;  // standard output
  std::string err;  // standard error
};

// Runs `command` with /bin/sh in `directory`, standard input from /dev/null.
RunResult run_shell(const std::string& command, const std::filesystem::path& directory);

// Quotes a text for /bin/sh.
std::string shell_quote(const std::string& text);

std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const std::string& bytes);

// Where the build put a program (build/bin/NAME); set by the build as
// DELTA_BIN_DIR.
std::filesystem::path program_path(const std::string& name);

// The patch program the whole-program tests run: the static stub, or under
// the sanitizers its host build.
std::filesystem::path stub_path();

}  // namespace test_support
