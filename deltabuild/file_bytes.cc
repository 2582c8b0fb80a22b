/*
 * Allocates one block for the size recorded when the file was opened, fills it from the file, and
 * frees it with the object.
 */
#include "deltabuild/file_bytes.h"

#include <string>

#include "deltabuild/build_error.h"
#include "platform/builder/builder_services.h"

namespace deltabuild {

namespace {
constexpr uint64_t kFourGiB = uint64_t{1} << 32;
}  // namespace

FileBytes::FileBytes(SourceFile& file) {
  const uint64_t size = file.facts().size;
  if (size >= kFourGiB) file.fail(std::to_string(size) + " bytes; a patch takes files below 4 GiB");
  if (size == 0) return;
  bytes_ = static_cast<uint8_t*>(platform::allocate_large(static_cast<size_t>(size)));
  if (!bytes_) file.fail("no memory left to read its " + std::to_string(size) + " bytes");
  size_ = static_cast<size_t>(size);
  // When a constructor throws, the destructor does not run, so the block is freed here before the
  // error goes on.
  try {
    file.read_exactly(bytes_, size);
  } catch (...) {
    platform::free_large(bytes_, size_);
    throw;
  }
}

FileBytes::~FileBytes() { platform::free_large(bytes_, size_); }

}  // namespace deltabuild
