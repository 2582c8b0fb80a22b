#include <fstream>

#include "deltabuild/build_error.h"
#include "deltabuild/module_source.h"

namespace deltabuild {

namespace fs = std::filesystem;

ModuleSource pair_files(const fs::path& old_file, const fs::path& new_file, const std::string& as_name) {
  ModuleSource source;
  source.old_source = old_file;
  source.new_source = new_file;
  // The usual in-place update: the patch program moves the file aside as
  // its backup and writes the new version under the same name.
  source.old_name = source.new_name = as_name.empty() ? new_file.filename().string() : as_name;
  return source;
}

bool same_contents(const fs::path& a, const fs::path& b) {
  std::error_code error;
  if (fs::file_size(a, error) != fs::file_size(b, error) || error) return false;
  std::ifstream in_a(a, std::ios::binary), in_b(b, std::ios::binary);
  if (!in_a || !in_b) return false;
  char buffer_a[65536], buffer_b[65536];
  while (in_a && in_b) {
    in_a.read(buffer_a, sizeof buffer_a);
    in_b.read(buffer_b, sizeof buffer_b);
    if (in_a.gcount() != in_b.gcount() ||
        !std::equal(buffer_a, buffer_a + in_a.gcount(), buffer_b))
      return false;
  }
  return in_a.eof() && in_b.eof();
}

}  // namespace deltabuild
