/*
 * Turns two named files into a module to patch, and later opens or measures either side of such a
 * module. Pairing records the identity and size of both files; opening by path then holds the file
 * to that record, so one build does not mix two states of a file. A side that belongs to a listed
 * tree is opened through the tree instead, and its size can come from the listing.
 */
#include <algorithm>

#include "deltabuild/build_error.h"
#include "deltabuild/module_source.h"
#include "deltabuild/source_file.h"

namespace deltabuild {

namespace fs = std::filesystem;

namespace {

SeenFile seen_as(const SourceFile& file) { return {file.facts().identity, file.facts().size}; }

}  // namespace

std::unique_ptr<SourceFile> open_source(const ModuleSource& source, Side side) {
  const bool old = side == Side::kOld;
  const char* role = old ? "OLD" : "NEW";
  const std::shared_ptr<const ListedTree>& tree = old ? source.old_tree : source.new_tree;
  if (tree) return tree->open(old ? source.old_name : source.new_name, role);
  std::unique_ptr<SourceFile> file = SourceFile::at_path(old ? source.old_source : source.new_source, role);
  const std::optional<SeenFile>& seen = old ? source.old_seen : source.new_seen;
  if (seen) {
    const platform::FileIdentity& found = file->facts().identity;
    // Identities are compared only when both are known; otherwise the size below is the one check
    // left.
    if (seen->identity.known() && found.known() && seen->identity != found)
      file->fail("another file stands at its name than when the build began");
    if (seen->size != file->facts().size)
      file->fail("changed while the patch was built: " + std::to_string(seen->size) + " bytes then, " +
                 std::to_string(file->facts().size) + " now");
  }
  return file;
}

std::optional<uint64_t> source_size(const ModuleSource& source, Side side) {
  const bool old = side == Side::kOld;
  const std::optional<SeenFile>& seen = old ? source.old_seen : source.new_seen;
  // The recorded size comes first because open_source insists on it; the disk is asked only when
  // neither a record nor a tree exists.
  if (seen) return seen->size;
  const std::shared_ptr<const ListedTree>& tree = old ? source.old_tree : source.new_tree;
  if (tree) {
    const auto listed = tree->entries().find(old ? source.old_name : source.new_name);
    if (listed != tree->entries().end()) return listed->second.size;
    return std::nullopt;
  }
  std::error_code error;
  const fs::path& path = old ? source.old_source : source.new_source;
  // symlink_status does not follow links, so a link gives no size, and neither does a missing
  // file.
  if (!fs::is_regular_file(fs::symlink_status(path, error))) return std::nullopt;
  const uint64_t size = fs::file_size(path, error);
  if (error) return std::nullopt;
  return size;
}

std::optional<ModuleSource> pair_files(const fs::path& old_file, const fs::path& new_file, const std::string& as_name) {
  ModuleSource source;
  source.old_source = old_file;
  source.new_source = new_file;
  // The usual in-place update: the patch program moves the file aside as
  // its backup and writes the new version under the same name.
  source.old_name = source.new_name = as_name.empty() ? new_file.filename().string() : as_name;
  const std::unique_ptr<SourceFile> old_bytes = SourceFile::at_path(old_file, "OLD");
  const std::unique_ptr<SourceFile> new_bytes = SourceFile::at_path(new_file, "NEW");
  // Taken before the comparison reads NEW, which may move its access time.
  source.new_times = new_bytes->facts().times;
  source.old_seen = seen_as(*old_bytes);
  source.new_seen = seen_as(*new_bytes);
  // Comparing moves both read positions, so these handles are dropped on return and open_source
  // opens the files anew.
  if (same_contents(*old_bytes, *new_bytes)) return std::nullopt;
  return source;
}

bool same_contents(SourceFile& a, SourceFile& b) {
  if (a.facts().size != b.facts().size) return false;
  std::vector<uint8_t> buffer_a(65536), buffer_b(65536);
  for (;;) {
    const size_t got_a = a.read(buffer_a.data(), buffer_a.size());
    const size_t got_b = b.read(buffer_b.data(), buffer_b.size());
    // Only the bytes just read are compared, as the rest of a buffer may be left from the round
    // before. With full reads, two equal files of 70000 bytes take rounds of 65536, 4464 and 0.
    if (got_a != got_b || !std::equal(buffer_a.begin(), buffer_a.begin() + got_a, buffer_b.begin())) return false;
    if (got_a == 0) return true;
  }
}

}  // namespace deltabuild
