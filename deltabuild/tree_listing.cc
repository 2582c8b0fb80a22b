#include "deltabuild/tree_listing.h"

#include <cstdio>

#include "deltabuild/build_error.h"

namespace deltabuild {

namespace fs = std::filesystem;

TreeListing list_tree(const fs::path& root) {
  TreeListing listing;
  std::error_code error;
  // The root itself is what the user named, and is followed when it is a
  // link; nothing below it is.
  fs::recursive_directory_iterator it(root, fs::directory_options::none, error), end;
  auto fail = [&](const fs::path& where) {
    throw BuildError(where.string() + ": cannot read the folder: " + error.message());
  };
  if (error) fail(root);
  for (; it != end; it.increment(error)) {
    if (error) fail(root);
    TreeEntry entry;
    entry.path = it->path();
    const fs::file_status status = it->symlink_status(error);
    if (error) fail(entry.path);
    entry.type = status.type();
    entry.mode = status.permissions() & fs::perms::mask;
    if (entry.type == fs::file_type::regular) {
      entry.size = it->file_size(error);
      if (error) fail(entry.path);
    } else if (entry.type == fs::file_type::symlink) {
      entry.link_target = fs::read_symlink(entry.path, error).string();
      if (error) fail(entry.path);
    }
    listing[entry.path.lexically_relative(root).generic_string()] = entry;
  }
  return listing;
}

std::string describe_entry(const TreeEntry& entry) {
  switch (entry.type) {
    case fs::file_type::regular: return "a regular file";
    case fs::file_type::directory: return "a folder";
    case fs::file_type::symlink: return "a symbolic link to " + entry.link_target;
    case fs::file_type::fifo: return "a named pipe";
    case fs::file_type::socket: return "a socket";
    case fs::file_type::block: return "a block device";
    case fs::file_type::character: return "a character device";
    default: return "an entry of unknown type";
  }
}

std::string mode_text(fs::perms mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & fs::perms::mask));
  return text;
}

}  // namespace deltabuild
