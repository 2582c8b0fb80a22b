// Where one module's OLD and NEW come from, and the names the patch records
// for them (the paths that the patch program opens when it runs).
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/builder_services.h"

namespace deltabuild {

struct ModuleSource {
  std::filesystem::path old_source;
  std::filesystem::path new_source;
  std::string old_name;
  std::string new_name;
  // NEW has no OLD version: all its bytes come from the literal area, and
  // old_source is only a file that the patch program checks before it runs.
  bool literal_only = false;
  // NEW's time stamps where they were taken before anything read NEW (a
  // read may move its access time, which the patch records); else they are
  // taken just before NEW is read for its module.
  std::optional<platform::FileTimes> new_times;
};

// A pair of files: one module named after NEW's file name, or `as_name`.
ModuleSource pair_files(const std::filesystem::path& old_file, const std::filesystem::path& new_file,
                        const std::string& as_name);

// A pair of folders: a module for each regular file that differs; files
// found only in the NEW tree are created from literals. They come first, each
// checked against an OLD-tree file with the same permission bits, which the
// created file then gets; where no file has them, the mode it will get is
// passed to `not_carried`. No link is followed: a link, a named pipe, a
// device or a socket is no file to patch, and each one that differs between
// the trees is passed to `not_carried`, as are files found only in the OLD
// tree (the format cannot remove files) and changed modes of kept files.
// Throws BuildError when a NEW file's folder does not exist in the OLD tree,
// or the OLD tree has no regular file while files must be created.
std::vector<ModuleSource> pair_trees(const std::filesystem::path& old_tree, const std::filesystem::path& new_tree,
                                     const std::function<void(const std::string&)>& not_carried);

// The modules of a manifest: lines of OLD-SOURCE, NEW-SOURCE, OLD-NAME and
// NEW-NAME separated by tabs. Throws BuildError naming the line at fault.
std::vector<ModuleSource> read_manifest(const std::filesystem::path& manifest);

// True when the two files hold the same bytes.
bool same_contents(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace deltabuild
