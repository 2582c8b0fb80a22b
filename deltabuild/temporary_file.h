// A patch being written: a file beside its final name that nobody else has
// (created exclusively, "NAME.partial"), removed unless it is put in place,
// whether the build fails or the builder is stopped by a signal.
#pragma once

#include <cstdio>
#include <filesystem>

namespace deltabuild {

class TemporaryFile {
 public:
  // Throws BuildError when no such file can be created beside `final_path`.
  explicit TemporaryFile(const std::filesystem::path& final_path);
  ~TemporaryFile();
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  FILE* file() const { return file_; }
  const std::filesystem::path& path() const { return path_; }
  // False when the last writes could not be made.
  bool close();
  // Renames the file to its final name; throws BuildError when it cannot.
  void put_in_place();

 private:
  std::filesystem::path final_path_;
  std::filesystem::path path_;
  FILE* file_ = nullptr;
  bool in_place_ = false;
};

}  // namespace deltabuild
