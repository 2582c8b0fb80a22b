/*
 * Runs the archive reader and ModulePatcher over small archives written to a scratch directory,
 * each a four-byte stub with one module behind it, so headers are read at offset 4. The reader
 * tests take the header first, since reading the texts depends on it, then check the texts or
 * where the stream was left. The last test checks the result codes ModulePatcher gives for good,
 * altered and missing archives.
 */
#include "zop/archive_reader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/support/program_runner.h"
#include "tests/support/test_patch.h"
#include "zop/module_patcher.h"

namespace {

using namespace test_support;

// A module of the given texts appended to a small fake stub.
std::filesystem::path archive_with(const ScratchDir& dir, const TestModule& module) {
  // The length of this text is the module's offset, so the 4 used throughout the tests below must
  // change with it.
  write_file(dir / "stub", "STUB");
  write_patch(dir / "archive", {module}, dir / "stub");
  return dir / "archive";
}

TEST(ArchiveReader, ACommentTooLongIsCutAndSteppedOver) {
  ScratchDir dir;
  TestModule m = module_for("A", "B", to_bytes("old"), to_bytes("new"));
  m.comment = std::string(3000, 'c');
  // Two recognisable bytes: the first byte read after the texts shows whether the stream stands in
  // the right place, where a 'c' would mean the comment's rest was not skipped.
  m.delta.control = {0xA5, 0x5A};
  const auto path = archive_with(dir, m);

  FILE* f = fopen(path.string().c_str(), "rb");
  zop::ModuleHeader h;
  zop::read_module_header(f, 4, &h);
  ASSERT_EQ(h.comment_len, 3000);
  zop::ModulePatcher p;
  zop::read_module_texts(f, h, {p.producer, p.old_name, p.new_name, p.comment});
  // 2047 characters and the NUL are stored; the other 953 of the 3000 must still be passed over.
  EXPECT_EQ(strlen(p.comment), 2047u);
  EXPECT_STREQ(p.producer, "Test Producer");
  EXPECT_STREQ(p.old_name, "A");
  // The stream stands on the control stream.
  EXPECT_EQ(getc(f), 0xA5);
  // The offset counts from the module's start, hence the 4 for the stub, and the getc above has
  // moved on by one.
  EXPECT_EQ(ftell(f), 4 + static_cast<long>(zop::control_stream_offset(h)) + 1);
  fclose(f);
}

// A header cut at any length reads as zeros and fails the magic test.
TEST(ArchiveReader, AShortHeaderNeverPassesTheMagicTest) {
  ScratchDir dir;
  const auto path = archive_with(dir, module_for("A", "B", to_bytes("old"), to_bytes("new")));
  const std::string whole = read_file(path);
  for (size_t length = 4; length < 4 + zop::kHeaderSize; ++length) {
    write_file(dir / "cut", whole.substr(0, length));
    FILE* f = fopen((dir / "cut").string().c_str(), "rb");
    zop::ModuleHeader h;
    zop::read_module_header(f, 4, &h);
    fclose(f);
    EXPECT_FALSE(zop::magic_ignoring_case(h)) << length;
  }
}

TEST(ArchiveReader, ATextCutByTheEndOfTheFileEndsThere) {
  ScratchDir dir;
  TestModule m = module_for("OLDNAME", "NEWNAME", to_bytes("old"), to_bytes("new"));
  const auto path = archive_with(dir, m);
  const std::string whole = read_file(path);
  const size_t texts = 4 + zop::kHeaderSize;
  // Keeps three of OLDNAME's seven bytes, which follow the producer text, and nothing of NEWNAME.
  write_file(dir / "cut", whole.substr(0, texts + m.producer.size() + 3));
  FILE* f = fopen((dir / "cut").string().c_str(), "rb");
  zop::ModuleHeader h;
  zop::read_module_header(f, 4, &h);
  zop::ModulePatcher p;
  zop::read_module_texts(f, h, {p.producer, p.old_name, p.new_name, p.comment});
  fclose(f);
  EXPECT_STREQ(p.old_name, "OLD");
  EXPECT_STREQ(p.new_name, "");
}

TEST(ModuleInfo, ResultCodes) {
  ScratchDir dir;
  TestModule good = module_for("A.DLL", "B.DLL", to_bytes("old"), to_bytes("new"));
  TestModule lower = good;
  lower.damage = [](zop::ModuleHeader* h) { memcpy(h->magic, "zop", 4); };
  TestModule wrong_magic = good;
  wrong_magic.damage = [](zop::ModuleHeader* h) { memcpy(h->magic, "ZIP", 4); };
  TestModule wrong_version = good;
  wrong_version.damage = [](zop::ModuleHeader* h) { memcpy(h->version, "1.60", 5); };
  TestModule protected_module = good;
  // Reading the info needs no password: the outcome is still 1 and the name readable, and the flag
  // alone tells the module apart.
  protected_module.password = "secret";

  const struct {
    const TestModule* module;
    int16_t outcome;
    const char* old_name;
    uint16_t is_protected;
  } cases[] = {
      {&good, 1, "A.DLL", 0},
      {&lower, 1, "A.DLL", 0},
      {&wrong_magic, -1, "", 0},
      {&wrong_version, -2, "", 0},
      {&protected_module, 1, "A.DLL", 1},
  };
  for (const auto& c : cases) {
    const auto path = archive_with(dir, *c.module);
    zop::ModulePatcher p;
    p.set_module_offset(4);
    EXPECT_EQ(p.read_module_info(path.string().c_str()), c.outcome);
    EXPECT_STREQ(p.get_old_name(), c.old_name);
    EXPECT_EQ(p.is_protected(), c.is_protected);
  }
  zop::ModulePatcher p;
  // A missing file gives 0, distinct from -1 for a wrong magic and -2 for a wrong version.
  EXPECT_EQ(p.read_module_info((dir / "missing").string().c_str()), 0);
}

}  // namespace
