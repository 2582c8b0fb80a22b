// What the tests of `replace` share: running it, looking at files through
// the shell's own tools, and a program kept running from a scratch folder.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/program_runner.h"

namespace replace_test {

// Runs `replace` with these arguments, each passed as one argument, in
// `directory`. With `unprivileged`, a run as root drops to the user nobody,
// so that permissions hold for it too.
test_support::RunResult run_replace(const std::vector<std::string>& arguments,
                                    const std::filesystem::path& directory, bool unprivileged = false);

bool running_as_root();

// A user id that no account or group holds, for a hostile user of the
// test's own: the kernel needs no account, and the machine keeps none of the
// test's. Empty when there is none to take.
std::string free_user_id();

// Runs a command as the user `id`, with that id as its group and no other.
std::string as_user(const std::string& id);

// What a release must keep of a file, and the inode it must change.
struct FileFacts {
  std::string inode;
  std::string mode;  // permission bits in octal, set-id bits included
  std::string owner;
  std::string group;
  std::string access_time;  // seconds with nanoseconds
  std::string modify_time;
};

FileFacts facts_of(const std::filesystem::path& path);

// The same file but for the inode.
bool same_but_inode(const FileFacts& a, const FileFacts& b);

// The same file but for the inode and the access time, which any run that
// reads the file may change, whether it releases the file or not.
bool same_but_inode_and_access_time(const FileFacts& a, const FileFacts& b);

// Every entry under `folder`, one line each: name, type, inode, mode, and for
// all but folders owner, group, size, modification time and link text.
std::string folder_snapshot(const std::filesystem::path& folder);

// Names directly in `folder`, sorted.
std::vector<std::string> names_in(const std::filesystem::path& folder);

// True when the file opens for writing (a running program's file does not).
bool opens_for_writing(const std::filesystem::path& path);

// A program started in the background from the folder that holds it, killed
// when the object goes. `launcher`, when given, is a command the program is
// started through, such as setpriv with another user.
class RunningProgram {
 public:
  RunningProgram(const std::filesystem::path& program, const std::string& arguments,
                 const std::string& launcher = "");
  ~RunningProgram();
  RunningProgram(const RunningProgram&) = delete;
  RunningProgram& operator=(const RunningProgram&) = delete;

  bool alive() const;
  // The file the process runs, as the system names it: "PATH (deleted)" once
  // the name has gone to another file.
  std::filesystem::path executable() const;

 private:
  void kill() noexcept;

  std::string pid_;
};

}  // namespace replace_test
