// A regular file's bytes as the builder works on them: read whole into
// memory, so that nothing done to the file meanwhile can fault the builder;
// a file cut short while it is read is an error that names it. The memory
// lies in large pages where the system has them: OLD is read at random.
#pragma once

#include <cstddef>
#include <cstdint>

#include "deltabuild/source_file.h"

namespace deltabuild {

class FileBytes {
 public:
  // Reads `file` from where it stands to the size it had when it was opened.
  // Throws BuildError naming the file, its role and the reason: 4 GiB or
  // more, no memory, unreadable, cut short.
  explicit FileBytes(SourceFile& file);
  ~FileBytes();
  FileBytes(const FileBytes&) = delete;
  FileBytes& operator=(const FileBytes&) = delete;

  const uint8_t* data() const { return bytes_; }
  size_t size() const { return size_; }

 private:
  uint8_t* bytes_ = nullptr;  // null for an empty file
  size_t size_ = 0;
};

}  // namespace deltabuild
