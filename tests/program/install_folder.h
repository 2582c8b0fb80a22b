// A scratch folder that patches are installed in, and what the tests look at
// there afterwards: every name in it, the bytes at a name, and names that an
// install may use on its way but must never leave behind.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "tests/program/patch_runner.h"
#include "tests/support/test_patch.h"

namespace test_support {

// Names and the bytes each holds.
using Files = std::vector<std::pair<std::string, Bytes>>;

inline std::string text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Every name under `folder` but the patch, as paths relative to it, sorted;
// hidden names and folders included, links not followed.
inline std::vector<std::string> names_under(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (auto it = std::filesystem::recursive_directory_iterator(folder);
       it != std::filesystem::recursive_directory_iterator(); ++it) {
    const std::string name = std::filesystem::relative(it->path(), folder).string();
    if (name != "patch") names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// A name the install writes NEW under before NEW takes its real name.
inline bool is_hidden(const std::string& name) {
  return std::filesystem::path(name).filename().string().front() == '.';
}

class InstallFolder {
 public:
  void put(const std::string& name, const Bytes& bytes) const {
    std::filesystem::create_directories((dir / name).parent_path());
    write_file(dir / name, text(bytes));
  }
  // True when `name` is a regular file (not a link) holding exactly `bytes`.
  bool holds(const std::string& name, const Bytes& bytes) const {
    return std::filesystem::is_regular_file(std::filesystem::symlink_status(dir / name)) &&
           read_file(dir / name) == text(bytes);
  }
  std::vector<std::string> names() const { return names_under(dir.path()); }
  // Expects the folder to hold exactly `files` (listed in name order), each
  // a regular file with its bytes, and nothing else but the patch.
  void expect_exactly(const Files& files) const {
    std::vector<std::string> expected;
    for (const auto& [name, bytes] : files) {
      EXPECT_TRUE(holds(name, bytes)) << name;
      expected.push_back(name);
    }
    EXPECT_EQ(names(), expected);
  }
  RunResult install(const std::vector<TestModule>& modules, const std::string& arguments = "") const {
    write_patch(dir / "patch", modules, stub_path());
    return run_patch(dir, arguments);
  }
  // Empties the folder but for the patch.
  void clear() const {
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
      if (entry.path().filename() != "patch") std::filesystem::remove_all(entry.path());
  }

  ScratchDir dir;
};

}  // namespace test_support
