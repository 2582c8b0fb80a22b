// What a folder tree holds, read without following a single symbolic link:
// a link is listed as a link, whatever it points to, and what it points to
// is never opened, so a tree cannot lead the builder to a file outside it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

namespace deltabuild {

struct TreeEntry {
  std::filesystem::path path;          // where it stands on this machine
  std::filesystem::file_type type;     // as the entry itself is, never its target
  std::filesystem::perms mode = std::filesystem::perms::none;  // permission bits with the set-id bits
  uint64_t size = 0;                   // regular files
  std::string link_target;             // symbolic links: the text the link holds
};

// By path relative to the tree, "/" separated. Folders are listed too.
using TreeListing = std::map<std::string, TreeEntry>;

// Throws BuildError when the tree or a folder in it cannot be read.
TreeListing list_tree(const std::filesystem::path& root);

// "a regular file", "a symbolic link to T", "a named pipe", ...
std::string describe_entry(const TreeEntry& entry);

// The permission bits as the system's tools show them: "0644", "4755".
std::string mode_text(std::filesystem::perms mode);

}  // namespace deltabuild
