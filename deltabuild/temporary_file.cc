/*
 * Creates a file under an unused name beside the final path, then renames it into place or removes
 * it. close() belongs before put_in_place(), so that buffered bytes are written out, and any
 * failure is known, before the final name is taken.
 */
#include "deltabuild/temporary_file.h"

#include <string>

#include "deltabuild/build_error.h"
#include "platform/builder/builder_services.h"

namespace deltabuild {

namespace fs = std::filesystem;

TemporaryFile::TemporaryFile(const fs::path& final_path) : final_path_(final_path) {
  for (int attempt = 0; attempt < 1000; ++attempt) {
    fs::path candidate = final_path;
    // Tries "NAME.partial", then "NAME.partial1" up to "NAME.partial999".
    candidate += ".partial" + (attempt ? std::to_string(attempt) : std::string());
    if ((file_ = platform::create_removed_on_signal(candidate.u8string().c_str()))) {
      path_ = candidate;
      return;
    }
    std::error_code error;
    if (!fs::exists(candidate, error)) break;  // not a name clash: the folder refuses
  }
  throw BuildError(final_path.string() + ": cannot create a temporary file beside it");
}

TemporaryFile::~TemporaryFile() {
  if (file_) std::fclose(file_);
  if (!in_place_) {
    std::error_code ignored;
    fs::remove(path_, ignored);
  }
  // Forgotten only after the removal: until then a signal can still have the file removed.
  if (!path_.empty()) platform::forget_on_signal(path_.u8string().c_str());
}

bool TemporaryFile::close() {
  const bool ok = std::fclose(file_) == 0;
  // fclose() ends the stream even when it fails, so the destructor must not close it again.
  file_ = nullptr;
  return ok;
}

void TemporaryFile::put_in_place() {
  std::error_code error;
  fs::rename(path_, final_path_, error);
  if (error) throw BuildError(final_path_.string() + ": cannot put the patch in place: " + error.message());
  in_place_ = true;
}

}  // namespace deltabuild
