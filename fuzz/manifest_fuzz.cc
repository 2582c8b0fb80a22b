// Any bytes as a manifest for the builder: it either names the line at
// fault, or gives one module for each line that is neither empty nor a
// comment, with four fields that are not empty and hold no tab.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "deltabuild/build_error.h"
#include "deltabuild/module_source.h"

namespace {

// The manifest reader reads a file: each input is written to one of this
// process's own.
std::filesystem::path manifest_path() {
  static int marker;
  return std::filesystem::temp_directory_path() /
         ("manifest_fuzz_" + std::to_string(reinterpret_cast<uintptr_t>(&marker)));
}

size_t module_lines(const std::string& text) {
  size_t count = 0;
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line[0] != '#') ++count;
    start = end + 1;
  }
  return count;
}

bool good_field(const std::string& field) { return !field.empty() && field.find('\t') == std::string::npos; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::filesystem::path path = manifest_path();
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
  }
  try {
    const std::vector<deltabuild::ModuleSource> sources = deltabuild::read_manifest(path);
    if (sources.size() != module_lines(text)) abort();
    for (const deltabuild::ModuleSource& source : sources)
      if (!good_field(source.old_source.string()) || !good_field(source.new_source.string()) ||
          !good_field(source.old_name) || !good_field(source.new_name) || source.literal_only)
        abort();
  } catch (const deltabuild::BuildError& error) {
    if (std::string(error.what()).find(path.string() + ":") != 0) abort();
  }
  return 0;
}
