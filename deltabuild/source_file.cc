/*
 * Opens a file for the builder and reads it from front to back, turning failures into a BuildError
 * that carries the path and role. The handle goes from the platform's open call to the
 * constructor, which takes the file's facts at once and owns the handle from then on. One read
 * accepts the end of the file; the exact one is built on it and treats an early end as an error.
 */
#include "deltabuild/source_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "deltabuild/build_error.h"

namespace deltabuild {

namespace fs = std::filesystem;

// For kFailed the reason comes from errno, so the caller must let nothing change it between the
// failed call and this one.
void fail_to_open(platform::OpenResult result, const fs::path& path, const char* role) {
  const std::string where = path.string() + ": ";
  const std::string what = std::string(" (") + role + ")";
  switch (result) {
    case platform::OpenResult::kMissing:
      throw BuildError(where + "no such file" + what);
    case platform::OpenResult::kLink:
      throw BuildError(where + "a symbolic link" + what + "; links are never followed: give the file");
    case platform::OpenResult::kWrongKind:
      throw BuildError(where + "not a regular file" + what);
    case platform::OpenResult::kOpened:
    case platform::OpenResult::kFailed:
      break;
  }
  throw BuildError(where + "cannot read" + what + ": " + std::strerror(errno));
}

std::unique_ptr<SourceFile> SourceFile::at_path(const fs::path& path, const char* role) {
  platform::InputFile* file = nullptr;
  const platform::OpenResult result = platform::open_input_file(nullptr, path.u8string().c_str(), &file);
  if (result != platform::OpenResult::kOpened) fail_to_open(result, path, role);
  return std::make_unique<SourceFile>(file, path, role);
}

SourceFile::SourceFile(platform::InputFile* file, const fs::path& path, const char* role)
    : file_(file), path_(path), role_(role) {
  if (!platform::input_facts(*file_, &facts_)) {
    // Closing may overwrite errno, which fail_to_open() still needs. The file is closed here
    // because a destructor does not run for an object whose constructor throws.
    const int saved = errno;
    platform::close_input_file(file_);
    file_ = nullptr;
    errno = saved;
    fail_to_open(platform::OpenResult::kFailed, path, role);
  }
}

SourceFile::~SourceFile() { platform::close_input_file(file_); }

void SourceFile::fail(const std::string& what) const {
  throw BuildError(path_.string() + ": " + what + " (" + role_ + ")");
}

size_t SourceFile::read(uint8_t* into, size_t length) {
  size_t done = 0;
  // One call may give fewer bytes than asked for, so only a result of 0 counts as the end.
  while (done < length) {
    const int64_t got = platform::read_input(*file_, into + done, length - done);
    if (got < 0) fail(std::string("cannot read: ") + std::strerror(errno));
    if (got == 0) break;
    done += static_cast<size_t>(got);
  }
  return done;
}

void SourceFile::read_exactly(uint8_t* into, uint64_t length) {
  // In pieces the system reads at once on every platform.
  constexpr uint64_t kPiece = uint64_t{1} << 30;
  // 2.5 GiB is read as two pieces of 1 GiB and one of half a GiB.
  for (uint64_t done = 0; done < length;) {
    const size_t piece = static_cast<size_t>(std::min(kPiece, length - done));
    const size_t got = read(into + done, piece);
    if (got < piece)
      fail("cut short while it was read: " + std::to_string(done + got) + " of " + std::to_string(length) +
           " bytes; did it change while the patch was built?");
    done += got;
  }
}

}  // namespace deltabuild
