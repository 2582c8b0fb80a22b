// Reads a written patch back as the patch program would and checks it:
// the stub unchanged, the trailer, every header and text, and every module
// decoded over its OLD file to exactly its NEW file. The comment is expected
// in the first module only.
#pragma once

#include <filesystem>
#include <vector>

#include "deltabuild/module_source.h"

namespace deltabuild {

struct PatchSettings;

// Throws BuildError naming the patch and the module at fault.
void check_patch_file(const std::filesystem::path& patch, const PatchSettings& settings,
                      const std::vector<ModuleSource>& sources);

}  // namespace deltabuild
