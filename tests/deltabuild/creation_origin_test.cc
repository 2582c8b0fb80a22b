// Which old file a created file is checked against, and so which mode it
// gets when the patch program makes it.
#include "deltabuild/creation_origin.h"

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using deltabuild::TreeEntry;
using deltabuild::TreeListing;

TreeEntry file(unsigned mode, uint64_t size) {
  TreeEntry entry;
  entry.type = fs::file_type::regular;
  entry.mode = fs::perms(mode);
  entry.size = size;
  return entry;
}

TEST(CreationOrigin, SameModeFirstThenNoWiderThenAny) {
  TreeListing old_listing;
  old_listing["bin/tool"] = file(0755, 10);
  old_listing["a.js"] = file(0644, 900);
  old_listing["b.js"] = file(0644, 700);
  old_listing["c.js"] = file(0644, 700);  // as small as b.js, later by name
  old_listing["etc/key"] = file(0600, 400);
  old_listing["sbin/su"] = file(04755, 5);
  TreeEntry link;
  link.type = fs::file_type::symlink;
  link.mode = fs::perms(0777);
  old_listing["link"] = link;  // never chosen: a link has no contents to check
  const struct {
    unsigned mode;
    const char* chosen;
    bool same_mode;
  } cases[] = {
      {0644, "b.js", true},  {0755, "bin/tool", true}, {0600, "etc/key", true},   {04755, "sbin/su", true},
      {0666, "b.js", false},  // 0644 is closer than 0600
      {0640, "etc/key", false}, {0775, "bin/tool", false},
      {0444, "sbin/su", false},  // nothing grants no more: the smallest
      {0777, "bin/tool", false},
  };
  for (const auto& c : cases) {
    const deltabuild::CreationOrigin origin = deltabuild::choose_creation_origin(old_listing, fs::perms(c.mode));
    ASSERT_NE(origin.file, nullptr);
    EXPECT_EQ(origin.file->first, c.chosen) << std::oct << c.mode;
    EXPECT_EQ(origin.same_mode, c.same_mode) << std::oct << c.mode;
  }
}

TEST(CreationOrigin, NoRegularFileNoOrigin) {
  TreeListing old_listing;
  TreeEntry folder;
  folder.type = fs::file_type::directory;
  old_listing["lib"] = folder;
  EXPECT_EQ(deltabuild::choose_creation_origin(old_listing, fs::perms(0644)).file, nullptr);
}

}  // namespace
