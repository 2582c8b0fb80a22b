#include "deltabuild/file_bytes.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "deltabuild/build_error.h"

namespace deltabuild {

namespace {
constexpr uint64_t kFourGiB = uint64_t{1} << 32;
}  // namespace

FileBytes::FileBytes(const std::filesystem::path& path, const char* role) {
  const std::string where = path.string() + ": ";
  const std::string what = std::string(" (") + role + ")";
  switch (platform::map_regular_file(path.u8string().c_str(), &file_)) {
    case platform::MapResult::kMapped:
      break;
    case platform::MapResult::kMissing:
      throw BuildError(where + "no such file" + what);
    case platform::MapResult::kLink:
      throw BuildError(where + "a symbolic link" + what + "; links are never followed: give the file");
    case platform::MapResult::kNotRegular:
      throw BuildError(where + "not a regular file" + what);
    case platform::MapResult::kFailed:
      throw BuildError(where + "cannot read" + what + ": " + std::strerror(errno));
  }
  if (file_.size >= kFourGiB) {
    const uint64_t size = file_.size;
    platform::unmap_file(&file_);
    throw BuildError(where + std::to_string(size) + " bytes; a patch takes files below 4 GiB");
  }
}

}  // namespace deltabuild
