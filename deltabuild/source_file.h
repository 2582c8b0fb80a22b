// A file the builder reads (a module's OLD or NEW, the written patch), open
// for reading and never reached through a link at its last part. It is
// read, not mapped: a file cut short while it is read is an error that
// names it, never a fault that ends the builder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/builder/builder_files.h"

namespace deltabuild {

class SourceFile {
 public:
  // The file at `path`, whose folders are followed as the user named them.
  // Throws BuildError naming the file, its `role` ("OLD", "NEW", ...) and
  // the reason: missing, a link, not a regular file, unreadable.
  static std::unique_ptr<SourceFile> at_path(const std::filesystem::path& path, const char* role);
  // Takes over `file`, open as `path`.
  SourceFile(platform::InputFile* file, const std::filesystem::path& path, const char* role);
  ~SourceFile();
  SourceFile(const SourceFile&) = delete;
  SourceFile& operator=(const SourceFile&) = delete;

  // As the file was when it was opened.
  const platform::EntryFacts& facts() const { return facts_; }
  const std::filesystem::path& path() const { return path_; }
  const std::string& role() const { return role_; }

  // Up to `length` bytes from where the last read ended; fewer only at the
  // file's end. Throws BuildError when the file cannot be read.
  size_t read(uint8_t* into, size_t length);
  // The next `length` bytes; throws BuildError naming the file when it ends
  // before them: it was cut short while it was read.
  void read_exactly(uint8_t* into, uint64_t length);

  // Throws BuildError: "PATH: WHAT (ROLE)".
  [[noreturn]] void fail(const std::string& what) const;

 private:
  platform::InputFile* file_;
  std::filesystem::path path_;
  std::string role_;
  platform::EntryFacts facts_;
};

// The BuildError for a file that could not be opened as `result` says.
[[noreturn]] void fail_to_open(platform::OpenResult result, const std::filesystem::path& path, const char* role);

}  // namespace deltabuild
