/*
 * Matches two listed trees by relative name and returns the modules a patch is built from: regular
 * files whose contents differ, and regular files found only in the new tree. A difference a patch
 * cannot carry is passed to not_carried as a sentence and the pairing goes on, while a new file
 * that cannot be created at all throws BuildError. Created modules are left without an OLD side in
 * the first pass and get one in the last loop, chosen from the old listing.
 */
#include <string>

#include "deltabuild/build_error.h"
#include "deltabuild/creation_origin.h"
#include "deltabuild/module_source.h"
#include "deltabuild/source_file.h"
#include "deltabuild/tree_listing.h"

namespace deltabuild {

namespace fs = std::filesystem;

namespace {

constexpr char kRegularOnly[] = "not carried: a patch carries regular files only";

bool is_regular(const TreeEntry& entry) { return entry.type == fs::file_type::regular; }
bool is_folder(const TreeEntry& entry) { return entry.type == fs::file_type::directory; }

// Two entries that are neither files nor folders and that a patch would
// leave as they are: the same kind, and a link that still points where it did.
bool same_special(const TreeEntry& a, const TreeEntry& b) {
  return a.type == b.type && a.link_target == b.link_target;
}

}  // namespace

std::vector<ModuleSource> pair_trees(const std::shared_ptr<const ListedTree>& old_tree,
                                     const std::shared_ptr<const ListedTree>& new_tree,
                                     const std::function<void(const std::string&)>& not_carried) {
  const TreeListing& old_listing = old_tree->entries();
  const TreeListing& new_listing = new_tree->entries();
  std::vector<ModuleSource> created, changed;
  for (const auto& [name, entry] : new_listing) {
    const auto old = old_listing.find(name);
    const std::string where = entry.path.string() + ": ";
    if (old == old_listing.end()) {
      if (is_folder(entry)) continue;  // made or refused with the files in it
      if (!is_regular(entry)) {
        not_carried(where + describe_entry(entry) + ", only in the new tree; " + kRegularOnly);
        continue;
      }
      // The patch program creates files but no folders.
      const std::string folder = fs::path(name).parent_path().generic_string();
      const auto old_folder = old_listing.find(folder);
      // For "a/b/c.txt" the folder looked up is "a/b". A file directly under the root gives an
      // empty folder and skips the lookup. An old entry of that name that is not a folder is
      // refused too.
      if (!folder.empty() && (old_folder == old_listing.end() || !is_folder(old_folder->second)))
        throw BuildError(entry.path.string() + ": its folder " + folder + " is not in the old tree " +
                         old_tree->root().string() + ", and a patch cannot create folders");
      ModuleSource source;
      source.new_source = entry.path;
      source.new_name = name;
      source.literal_only = true;
      source.old_tree = old_tree;
      source.new_tree = new_tree;
      created.push_back(source);
      continue;
    }
    const TreeEntry& before = old->second;
    if (is_regular(entry) && is_regular(before)) {
      // Opened even when the sizes already differ, because a changed module needs the times of
      // NEW.
      const std::unique_ptr<SourceFile> new_file = new_tree->open(name, "NEW");
      // Taken before the comparison reads NEW, which may move its access time.
      const platform::FileTimes new_times = new_file->facts().times;
      // Differing listed sizes settle it without opening OLD. The mode check further down runs
      // whether or not the contents differ.
      if (before.size != entry.size || !same_contents(*old_tree->open(name, "OLD"), *new_file)) {
        ModuleSource source;
        source.old_source = before.path;
        source.new_source = entry.path;
        source.old_name = source.new_name = name;
        source.new_times = new_times;
        source.old_tree = old_tree;
        source.new_tree = new_tree;
        changed.push_back(source);
      }
      // The rebuilt file takes the mode of the file it replaces.
      if (before.mode != entry.mode)
        not_carried(where + "mode " + mode_text(before.mode) + " in the old tree, " + mode_text(entry.mode) +
                    " in the new tree; not carried: a patch records no mode, so it stays " + mode_text(before.mode));
      continue;
    }
    if (is_folder(entry) && is_folder(before)) continue;
    if (!is_regular(entry) && !is_folder(entry) && !is_regular(before) && !is_folder(before) &&
        same_special(before, entry))
      continue;
    // Reached when the kind of entry changed or a link has another target. If "x" was a file and
    // is now a folder, it is reported here, and a new file "x/y" then throws above because the old
    // "x" is no folder.
    not_carried(where + describe_entry(before) + " in the old tree, " + describe_entry(entry) + " in the new tree; " +
                kRegularOnly + ", so it stays as it was");
  }
  for (const auto& [name, entry] : old_listing) {
    // A folder that is gone is passed over silently; the files that were in it are reported one by
    // one.
    if (new_listing.count(name) != 0 || is_folder(entry)) continue;
    if (is_regular(entry))
      not_carried(entry.path.string() + ": not in the new tree, but a patch cannot remove files; it stays");
    else
      not_carried(entry.path.string() + ": " + describe_entry(entry) + ", not in the new tree; " + kRegularOnly +
                  ", so it stays");
  }

  // Created files come first, so the file each is checked against is still
  // its old version when they run.
  for (ModuleSource& source : created) {
    // The name was taken from this same listing, so at() finds it.
    const TreeEntry& entry = new_listing.at(source.new_name);
    const CreationOrigin origin = choose_creation_origin(old_listing, entry.mode);
    // An old tree that offers no such file is an error only when something has to be created.
    if (!origin.file)
      throw BuildError(old_tree->root().string() + ": no file in the old tree for the patch to check before it creates " +
                       source.new_name);
    source.old_source = origin.file->second.path;
    source.old_name = origin.file->first;
    if (!origin.same_mode)
      not_carried(entry.path.string() + ": mode " + mode_text(entry.mode) +
                  ", which no file of the old tree has; the patch creates it with mode " +
                  mode_text(origin.file->second.mode) + ", the mode of " + origin.file->first);
  }
  // Within each group the modules keep the name order of the listing.
  created.insert(created.end(), changed.begin(), changed.end());
  return created;
}

}  // namespace deltabuild
