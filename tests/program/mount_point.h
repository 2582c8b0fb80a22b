// A file system mounted onto a scratch folder for one test, and unmounted
// when the object goes, whatever the test did.
#pragma once

#include <filesystem>
#include <string>

#include "tests/support/program_runner.h"

namespace test_support {

class MountPoint {
 public:
  // `command` mounts onto `folder`, which it is given as its last argument.
  MountPoint(const std::string& command, const std::filesystem::path& folder) : folder_(folder) {
    const RunResult r = run_shell(command + " " + shell_quote(folder.string()), std::filesystem::current_path());
    mounted_ = r.status == 0;
    error_ = r.err;
  }
  ~MountPoint() {
    if (mounted_) run_shell("umount " + shell_quote(folder_.string()), std::filesystem::current_path());
  }
  MountPoint(const MountPoint&) = delete;
  MountPoint& operator=(const MountPoint&) = delete;

  bool mounted() const { return mounted_; }
  // What the mount command said when it failed.
  const std::string& error() const { return error_; }

 private:
  std::filesystem::path folder_;
  bool mounted_ = false;
  std::string error_;
};

}  // namespace test_support
