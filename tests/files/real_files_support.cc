// The contract's needs on the real files, in a scratch folder.
#include <filesystem>
#include <memory>
#include <string>

#include "tests/files/file_contract.h"
#include "tests/support/program_runner.h"

namespace file_contract {

namespace fs = std::filesystem;

namespace {
std::unique_ptr<test_support::ScratchDir> scratch;
}

// The assignment destroys the previous ScratchDir, so the process first steps out of the old
// folder; relative paths then resolve in the new one.
void start_empty() {
  fs::current_path(fs::temp_directory_path());
  scratch = std::make_unique<test_support::ScratchDir>();
  fs::current_path(scratch->path());
}

void make_folder(const std::string& path) { fs::create_directory(path); }

void make_fifo(const std::string& path) { test_support::run_shell("mkfifo " + test_support::shell_quote(path), "."); }

// False means chown failed, as it does without the privilege to give files away; the link stands
// all the same. The -h makes chown change the link itself, not its target.
bool make_link(const std::string& path, const std::string& target, bool planted) {
  fs::create_symlink(target, path);
  // A user id that no account holds stands for another user.
  return !planted || test_support::run_shell("chown -h 61999 " + test_support::shell_quote(path), ".").status == 0;
}

// fs::status follows links, so a link yields its target's bits.
unsigned permission_bits(const std::string& path) {
  return static_cast<unsigned>(fs::status(path).permissions()) & 07777;
}

void set_permission_bits(const std::string& path, unsigned bits) {
  fs::permissions(path, static_cast<fs::perms>(bits));
}

// %Y prints whole seconds since 1970; stoll stops at the newline.
int64_t last_write_time(const std::string& path) {
  return std::stoll(test_support::run_shell("stat -c %Y " + test_support::shell_quote(path), ".").out);
}

void cut_short(const std::string& path, uint64_t size) { fs::resize_file(path, size); }

}  // namespace file_contract
