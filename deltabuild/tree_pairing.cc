#include <algorithm>
#include <map>

#include "deltabuild/build_error.h"
#include "deltabuild/module_source.h"

namespace deltabuild {

namespace fs = std::filesystem;

namespace {

struct TreeListing {
  std::map<std::string, fs::path> files;  // by path relative to the tree, "/" separated
  std::map<std::string, bool> folders;
};

TreeListing list_tree(const fs::path& root) {
  TreeListing listing;
  std::error_code error;
  fs::recursive_directory_iterator it(root, error), end;
  if (error) throw BuildError(root.string() + ": cannot read the folder: " + error.message());
  for (; it != end; it.increment(error)) {
    if (error) throw BuildError(root.string() + ": cannot read the folder: " + error.message());
    const std::string relative = it->path().lexically_relative(root).generic_string();
    if (it->is_directory(error)) {
      listing.folders[relative] = true;
    } else if (it->is_regular_file(error)) {
      listing.files[relative] = it->path();
    }
    // Anything else (a device, a dangling link) has no contents to patch.
  }
  return listing;
}

}  // namespace

std::vector<ModuleSource> pair_trees(const fs::path& old_tree, const fs::path& new_tree,
                                     const std::function<void(const std::string&)>& note) {
  const TreeListing old_listing = list_tree(old_tree);
  const TreeListing new_listing = list_tree(new_tree);
  std::vector<ModuleSource> created, changed;
  for (const auto& [name, new_path] : new_listing.files) {
    const auto old = old_listing.files.find(name);
    if (old == old_listing.files.end()) {
      // The patch program creates files but no folders.
      const std::string folder = fs::path(name).parent_path().generic_string();
      if (!folder.empty() && old_listing.folders.count(folder) == 0)
        throw BuildError(new_path.string() + ": its folder " + folder + " is not in the old tree " +
                         old_tree.string() + ", and a patch cannot create folders");
      ModuleSource source;
      source.new_source = new_path;
      source.new_name = name;
      source.literal_only = true;
      created.push_back(source);
    } else if (!same_contents(old->second, new_path)) {
      ModuleSource source;
      source.old_source = old->second;
      source.new_source = new_path;
      source.old_name = source.new_name = name;
      changed.push_back(source);
    }
  }
  for (const auto& [name, old_path] : old_listing.files)
    if (new_listing.files.count(name) == 0)
      note(old_path.string() + ": not in the new tree, but a patch cannot remove files; it stays");

  if (!created.empty()) {
    if (old_listing.files.empty())
      throw BuildError(old_tree.string() + ": no file in the old tree for the patch to check before it creates " +
                       created.front().new_name);
    // Created files come first, so the file they are checked against is
    // still its old version when they run. The smallest is quickest to check.
    auto smallest = old_listing.files.begin();
    std::error_code error;
    for (auto it = old_listing.files.begin(); it != old_listing.files.end(); ++it)
      if (fs::file_size(it->second, error) < fs::file_size(smallest->second, error)) smallest = it;
    for (ModuleSource& source : created) {
      source.old_source = smallest->second;
      source.old_name = smallest->first;
    }
  }
  created.insert(created.end(), changed.begin(), changed.end());
  return created;
}

}  // namespace deltabuild
