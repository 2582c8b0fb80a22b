// Where one module's OLD and NEW come from, and the names the patch records
// for them (the paths that the patch program opens when it runs).
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "deltabuild/tree_listing.h"
#include "platform/builder/builder_files.h"

namespace deltabuild {

// A file as it was when first looked at: a file opened later as the same
// source must still be it, and of that size.
struct SeenFile {
  platform::FileIdentity identity;
  uint64_t size = 0;
};

struct ModuleSource {
  std::filesystem::path old_source;  // as shown; opened by this path unless it is in a tree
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
  // The trees OLD and NEW stand in, where they came from trees: there the
  // file is the tree's entry at old_name (new_name), opened from its root.
  std::shared_ptr<const ListedTree> old_tree;
  std::shared_ptr<const ListedTree> new_tree;
  // OLD and NEW as first looked at; unknown for a manifest's files.
  std::optional<SeenFile> old_seen;
  std::optional<SeenFile> new_seen;
};

// A module's OLD or NEW opened for reading: from its tree, or at its path
// without following a link at its last part. Throws BuildError naming the
// file when it cannot be opened, or when it is no longer the file it was
// when first looked at.
enum class Side { kOld, kNew };
std::unique_ptr<SourceFile> open_source(const ModuleSource& source, Side side);

// OLD's or NEW's size as first looked at, or as it is now; none when it
// cannot be looked at.
std::optional<uint64_t> source_size(const ModuleSource& source, Side side);

// A pair of files: one module named after NEW's file name, or `as_name`;
// none when the two hold the same bytes.
std::optional<ModuleSource> pair_files(const std::filesystem::path& old_file, const std::filesystem::path& new_file,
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
std::vector<ModuleSource> pair_trees(const std::shared_ptr<const ListedTree>& old_tree,
                                     const std::shared_ptr<const ListedTree>& new_tree,
                                     const std::function<void(const std::string&)>& not_carried);

// The modules of a manifest: lines of OLD-SOURCE, NEW-SOURCE, OLD-NAME and
// NEW-NAME separated by tabs. Throws BuildError naming the line at fault.
std::vector<ModuleSource> read_manifest(const std::filesystem::path& manifest);

// True when the two open files hold the same bytes; reads both from where
// they stand to their ends.
bool same_contents(SourceFile& a, SourceFile& b);

}  // namespace deltabuild
