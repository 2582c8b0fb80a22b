/*
 * Turns each manifest line that is neither blank nor starts with # into one module, in file order.
 * The first bad line throws, so no partial list is returned.
 */
#include <fstream>

#include "deltabuild/build_error.h"
#include "deltabuild/module_source.h"

namespace deltabuild {

std::vector<ModuleSource> read_manifest(const std::filesystem::path& manifest) {
  std::ifstream in(manifest, std::ios::binary);
  if (!in) throw BuildError(manifest.string() + ": cannot open the manifest");
  std::vector<ModuleSource> sources;
  std::string line;
  // Skipped lines count too, so an error gives the line's place in the file.
  for (int number = 1; std::getline(in, line); ++number) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;) {
      const size_t tab = line.find('\t', start);
      // Empty fields are kept: a tab after NEW-NAME makes a fifth field, which fails the count
      // below.
      fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
      if (tab == std::string::npos) break;
      start = tab + 1;
    }
    const std::string where = manifest.string() + ":" + std::to_string(number) + ": ";
    if (fields.size() != 4)
      throw BuildError(where + "expected 4 tab-separated fields (OLD-SOURCE NEW-SOURCE OLD-NAME NEW-NAME), found " +
                       std::to_string(fields.size()));
    for (const std::string& field : fields)
      if (field.empty()) throw BuildError(where + "a field is empty");
    ModuleSource source;
    source.old_source = fields[0];
    source.new_source = fields[1];
    source.old_name = fields[2];
    source.new_name = fields[3];
    sources.push_back(source);
  }
  // The loop ends alike at the end of the file and on a read error; bad() tells them apart.
  if (in.bad()) throw BuildError(manifest.string() + ": cannot read the manifest");
  return sources;
}

}  // namespace deltabuild
