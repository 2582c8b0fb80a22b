// A regular file's bytes as the builder reads them: mapped, not copied, so
// that OLD and NEW of hundreds of megabytes cost no more memory than the
// pages in use. A symbolic link is refused, never followed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>

#include "platform/builder_services.h"

namespace deltabuild {

class FileBytes {
 public:
  // Throws BuildError naming the file, its `role` ("OLD", "NEW", ...) and
  // the reason: missing, a link, not a regular file, 4 GiB or more, unreadable.
  FileBytes(const std::filesystem::path& path, const char* role);
  ~FileBytes() { platform::unmap_file(&file_); }
  FileBytes(const FileBytes&) = delete;
  FileBytes& operator=(const FileBytes&) = delete;

  const uint8_t* data() const { return file_.bytes; }
  size_t size() const { return static_cast<size_t>(file_.size); }
  // The pages of [from, from + length) are not wanted for a while.
  void drop_pages(uint64_t from, uint64_t length) const { platform::drop_mapped_pages(file_, from, length); }

 private:
  platform::MappedFile file_;
};

}  // namespace deltabuild
