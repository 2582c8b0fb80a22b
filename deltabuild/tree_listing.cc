/*
 * Lists a folder tree once, then opens files from it and refuses those that no longer match the
 * listing. The constructor walks down from the root, opening each folder from its parent's handle,
 * and records the entries under names relative to the root. Opening a file walks the same way from
 * the root handle, which stays open for the object's life, and compares each folder's identity,
 * then the file's identity and size, with what was recorded.
 */
#include "deltabuild/tree_listing.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "deltabuild/build_error.h"
#include "deltabuild/source_file.h"

namespace deltabuild {

namespace fs = std::filesystem;

namespace {

// kOther, and a value outside the enumeration, end up as unknown.
fs::file_type type_of(platform::EntryKind kind) {
  switch (kind) {
    case platform::EntryKind::kRegular: return fs::file_type::regular;
    case platform::EntryKind::kFolder: return fs::file_type::directory;
    case platform::EntryKind::kLink: return fs::file_type::symlink;
    case platform::EntryKind::kPipe: return fs::file_type::fifo;
    case platform::EntryKind::kSocket: return fs::file_type::socket;
    case platform::EntryKind::kBlockDevice: return fs::file_type::block;
    case platform::EntryKind::kCharacterDevice: return fs::file_type::character;
    case platform::EntryKind::kOther: break;
  }
  return fs::file_type::unknown;
}

// A folder opened here, closed when it goes.
struct HeldFolder {
  platform::TreeFolder* folder = nullptr;
  ~HeldFolder() { platform::close_tree_folder(folder); }
};

[[noreturn]] void fail_folder(const fs::path& where, const std::string& why) {
  throw BuildError(where.string() + ": cannot read the folder: " + why);
}

struct Named {
  std::string name;
  platform::EntryFacts facts;
};

// `context` is the vector of Named that list_below() passes along with this function. The name is
// copied into a string of its own.
void collect(void* context, const char* name, const platform::EntryFacts& facts) {
  static_cast<std::vector<Named>*>(context)->push_back({name, facts});
}

// Lists `folder`, which stands at `relative` in the tree at `root`, and
// every folder below it, each opened from its parent by its name.
void list_below(const platform::TreeFolder& folder, const fs::path& root, const std::string& relative,
                TreeListing* listing) {
  // Joining an empty path would add a separator at the end of the root, so the root is taken as it
  // is.
  const fs::path here = relative.empty() ? root : root / fs::u8path(relative);
  std::vector<Named> found;
  // The whole folder is read before any entry is looked into. Going down therefore keeps one open
  // folder for each level, but no listing half done.
  if (!platform::list_tree_folder(folder, collect, &found)) fail_folder(here, std::strerror(errno));
  for (const Named& named : found) {
    // "tool" in the folder "bin" is recorded as "bin/tool". ListedTree::open() looks names up in
    // this form on every platform.
    const std::string name = relative.empty() ? named.name : relative + "/" + named.name;
    TreeEntry entry;
    entry.path = root / fs::u8path(name);
    entry.type = type_of(named.facts.kind);
    // The mask keeps the permission bits along with set-user-ID, set-group-ID and sticky, and
    // drops whatever else the mode holds.
    entry.mode = static_cast<fs::perms>(named.facts.mode) & fs::perms::mask;
    entry.identity = named.facts.identity;
    if (entry.type == fs::file_type::regular) entry.size = named.facts.size;
    if (entry.type == fs::file_type::symlink) {
      // The link's text is taken by its length, not up to a closing zero.
      std::vector<char> text(4096);
      size_t length = 0;
      if (!platform::read_link_in(folder, named.name.c_str(), text.data(), text.size(), &length))
        fail_folder(entry.path, std::strerror(errno));
      entry.link_target.assign(text.data(), length);
    }
    if (entry.type == fs::file_type::directory) {
      // Declared before the folder is opened, so that it is closed on each way out, including an
      // exception from a deeper level.
      HeldFolder below;
      const platform::OpenResult opened = platform::open_tree_folder(folder, named.name.c_str(), &below.folder);
      // Only kFailed has its reason in errno. The other results mean that the name no longer leads
      // to a folder, though it did when the parent was listed.
      if (opened == platform::OpenResult::kFailed) fail_folder(entry.path, std::strerror(errno));
      if (opened != platform::OpenResult::kOpened) fail_folder(entry.path, "it changed while it was listed");
      // The folder listed is the one opened, which may differ from the
      // entry looked at a moment before.
      platform::EntryFacts facts;
      if (!platform::tree_folder_facts(*below.folder, &facts)) fail_folder(entry.path, std::strerror(errno));
      // ListedTree::open() later compares the folder it reaches with this identity.
      entry.identity = facts.identity;
      (*listing)[name] = entry;
      list_below(*below.folder, root, name, listing);
      continue;
    }
    (*listing)[name] = entry;
  }
}

// "PATH: the tree changed while the patch was built: WHAT (ROLE)"
[[noreturn]] void fail_changed(const fs::path& path, const std::string& what, const char* role) {
  throw BuildError(path.string() + ": the tree changed while the patch was built: " + what + " (" + role + ")");
}

// Two identities differ only when both are known. Where the platform gives none, this check has no
// say, and the checks of kind and size remain.
bool differs(const platform::FileIdentity& listed, const platform::FileIdentity& found) {
  return listed.known() && found.known() && listed != found;
}

}  // namespace

ListedTree::ListedTree(const fs::path& root) : root_(root) {
  const platform::OpenResult opened = platform::open_tree_root(root.u8string().c_str(), &root_folder_);
  if (opened == platform::OpenResult::kFailed) fail_folder(root, std::strerror(errno));
  if (opened != platform::OpenResult::kOpened) fail_folder(root, "no such folder");
  platform::EntryFacts facts;
  if (!platform::tree_folder_facts(*root_folder_, &facts)) {
    // The destructor does not run when the constructor throws, so the root is closed here. Its
    // errno is saved first because closing may change it.
    const int saved = errno;
    platform::close_tree_folder(root_folder_);
    fail_folder(root, std::strerror(saved));
  }
  root_identity_ = facts.identity;
  // Likewise for an error anywhere in the walk: the root is closed by hand, while the entries
  // gathered so far free themselves.
  try {
    list_below(*root_folder_, root, "", &entries_);
  } catch (...) {
    platform::close_tree_folder(root_folder_);
    throw;
  }
}

ListedTree::~ListedTree() { platform::close_tree_folder(root_folder_); }

// True for the root itself and for a listed folder at any depth. An unknown identity gives false,
// so false alone does not prove that the folder lies outside the tree.
bool ListedTree::holds_folder(const platform::FileIdentity& folder) const {
  if (!folder.known()) return false;
  if (folder == root_identity_) return true;
  for (const auto& [name, entry] : entries_)
    if (entry.type == fs::file_type::directory && entry.identity == folder) return true;
  return false;
}

// `name` is a key of the listing, with "/" between its parts. A name that was not listed and one
// that is not a regular file get the same error, before anything is opened.
std::unique_ptr<SourceFile> ListedTree::open(const std::string& name, const char* role) const {
  const fs::path path = root_ / fs::u8path(name);
  const auto listed = entries_.find(name);
  if (listed == entries_.end() || listed->second.type != fs::file_type::regular)
    throw BuildError(path.string() + ": not a regular file of the tree (" + role + ")");
  const platform::TreeFolder* at = root_folder_;
  HeldFolder held;
  size_t start = 0;
  // For "a/b/c.txt" the turns open "a" and then "b", looked up in the listing as "a" and "a/b".
  // `start` then stands at "c.txt", which is opened after the loop. A name without a slash skips
  // the loop and is opened straight from the root.
  for (size_t slash; (slash = name.find('/', start)) != std::string::npos; start = slash + 1) {
    const std::string part = name.substr(start, slash - start);
    const std::string folder_name = name.substr(0, slash);
    HeldFolder next;
    // fail_changed() and the throw never return, so those cases need no break.
    switch (platform::open_tree_folder(*at, part.c_str(), &next.folder)) {
      case platform::OpenResult::kOpened: break;
      case platform::OpenResult::kLink:
        fail_changed(path, "its folder " + folder_name + " is now a symbolic link, which is never followed", role);
      case platform::OpenResult::kMissing:
      case platform::OpenResult::kWrongKind:
        fail_changed(path, "its folder " + folder_name + " is gone or no longer a folder", role);
      case platform::OpenResult::kFailed:
        throw BuildError(path.string() + ": cannot open its folder " + folder_name + " (" + role +
                         "): " + std::strerror(errno));
    }
    platform::EntryFacts facts;
    // The facts come from the opened folder, not from its name. What is compared is thus the very
    // folder that the next part is opened from, even if the name is given to another meanwhile.
    if (!platform::tree_folder_facts(*next.folder, &facts))
      throw BuildError(path.string() + ": cannot read its folder " + folder_name + " (" + role +
                       "): " + std::strerror(errno));
    const auto folder_entry = entries_.find(folder_name);
    if (folder_entry == entries_.end() || differs(folder_entry->second.identity, facts.identity))
      fail_changed(path, "its folder " + folder_name + " is another folder than the one listed", role);
    // `held` keeps the new folder for the next turn, and `next` closes the one before it at the
    // end of this turn. The older one has to stay open until here, since the new one was opened
    // from it.
    std::swap(held.folder, next.folder);
    at = held.folder;
  }
  platform::InputFile* file = nullptr;
  switch (platform::open_input_file(at, name.substr(start).c_str(), &file)) {
    case platform::OpenResult::kOpened: break;
    case platform::OpenResult::kLink:
      fail_changed(path, "it is now a symbolic link, which is never followed", role);
    case platform::OpenResult::kMissing: fail_changed(path, "it is gone", role);
    case platform::OpenResult::kWrongKind: fail_changed(path, "it is no longer a regular file", role);
    case platform::OpenResult::kFailed:
      throw BuildError(path.string() + ": cannot read (" + role + "): " + std::strerror(errno));
  }
  // The SourceFile owns the handle from here, so the two checks below can throw without closing it
  // themselves.
  auto opened = std::make_unique<SourceFile>(file, path, role);
  if (differs(listed->second.identity, opened->facts().identity))
    fail_changed(path, "another file stands at its name", role);
  // Catches a file that grew or shrank in place, which the identity does not show.
  if (opened->facts().size != listed->second.size)
    fail_changed(path, std::to_string(listed->second.size) + " bytes when listed, " +
                           std::to_string(opened->facts().size) + " now", role);
  return opened;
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

// Four octal digits at least: rwxr-xr-x gives "0755", and with set-user-ID "4755". The mask limits
// the value to 7777, so the text fits the buffer.
std::string mode_text(fs::perms mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & fs::perms::mask));
  return text;
}

}  // namespace deltabuild
