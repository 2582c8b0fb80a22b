// What a folder tree holds, read without following a single symbolic link:
// a link is listed as a link, whatever it points to, and what it points to
// is never opened, so a tree cannot lead the builder to a file outside it.
// The tree's root folder stays open while the build runs; a file of the
// tree is opened from it one name at a time, never through a link, and each
// folder on the way and the file itself must be the ones listed: a tree
// changed under the build (a folder swapped for a link or for another
// folder, a file replaced) is an error naming the file, never read.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "platform/builder/builder_files.h"

namespace deltabuild {

class SourceFile;

struct TreeEntry {
  std::filesystem::path path;          // where it stands on this machine
  std::filesystem::file_type type;     // as the entry itself is, never its target
  std::filesystem::perms mode = std::filesystem::perms::none;  // permission bits with the set-id bits
  uint64_t size = 0;                   // regular files
  std::string link_target;             // symbolic links: the text the link holds
  platform::FileIdentity identity;     // as listed; unknown where the system does not say
};

// By path relative to the tree, "/" separated. Folders are listed too.
using TreeListing = std::map<std::string, TreeEntry>;

class ListedTree {
 public:
  // Lists the tree at `root`. The root itself is what the user named, and
  // is followed when it is a link; nothing below it is. Throws BuildError
  // when the tree or a folder in it cannot be read.
  explicit ListedTree(const std::filesystem::path& root);
  ~ListedTree();
  ListedTree(const ListedTree&) = delete;
  ListedTree& operator=(const ListedTree&) = delete;

  const std::filesystem::path& root() const { return root_; }
  const platform::FileIdentity& root_identity() const { return root_identity_; }
  const TreeListing& entries() const { return entries_; }

  // The listed regular file `name`, opened as described above; `role`
  // ("OLD", "NEW") is named in the errors. Throws BuildError.
  std::unique_ptr<SourceFile> open(const std::string& name, const char* role) const;

  // True when `folder` is the root or one of the tree's listed folders.
  bool holds_folder(const platform::FileIdentity& folder) const;

 private:
  std::filesystem::path root_;
  platform::TreeFolder* root_folder_ = nullptr;
  platform::FileIdentity root_identity_;
  TreeListing entries_;
};

// "a regular file", "a symbolic link to T", "a named pipe", ...
std::string describe_entry(const TreeEntry& entry);

// The permission bits as the system's tools show them: "0644", "4755".
std::string mode_text(std::filesystem::perms mode);

}  // namespace deltabuild
