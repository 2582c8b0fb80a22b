// What the patch program writes when standard error is a file or a pipe: its
// console text as plain lines there, the progress meter as one line that
// reads in order, and the marks on standard output.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/program/patch_runner.h"
#include "tests/support/test_patch.h"

namespace {

using namespace test_support;
namespace fs = std::filesystem;

const std::string kInstallHeading =
    std::string(kBanner) + "\nModule #1 of 1\nZOP file produced by: Test Producer\nPatching B.DLL...\n";

class PlainStreamTest : public ::testing::Test {
 protected:
  // Writes a patch of one module, A.DLL to B.DLL, whose delta has exactly
  // `blocks` blocks, with A.DLL in place and no B.DLL.
  void patch_of_blocks(int blocks) {
    const Bytes old_bytes = sample_bytes(64 * (blocks ? blocks : 1), 3);
    Bytes new_bytes;
    if (blocks > 0) {
      new_bytes = old_bytes;
      new_bytes[0] ^= 0xFF;
    }
    fs::remove(dir / "B.DLL");
    write_file(dir / "A.DLL", std::string(old_bytes.begin(), old_bytes.end()));
    TestModule m = module_for("A.DLL", "B.DLL", old_bytes, new_bytes);
    ASSERT_EQ(m.delta.block_count, static_cast<uint32_t>(blocks));
    write_patch(dir / "patch", {m}, stub_path());
  }
  ScratchDir dir;
};

TEST_F(PlainStreamTest, OneFileForBothStreamsReadsInOrder) {
  const struct {
    int blocks;
    const char* meter;
  } cases[] = {
      {101, "Working: 0% |###########| 100%\n"},    // eleven marks fill the bars
      {25, "Working: 0% |#############| 100%\n"},   // thirteen: the closing text still follows them
      {5, "Working: 0% |#####| 100%\n"},
      {0, "Working: 0% || 100%\n"},                 // start and finish without a mark
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.blocks);
    patch_of_blocks(c.blocks);
    const RunResult r = run_shell("./patch >log 2>&1", dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(read_file(dir / "log"), kInstallHeading + c.meter);
  }
}

TEST_F(PlainStreamTest, WhereEachStreamGoes) {
  patch_of_blocks(101);
  const std::string marks(11, '#');
  const struct {
    const char* command;
    std::string log;    // what the file "log" holds
    std::string marks;  // what the file "marks" holds
  } cases[] = {
      {"./patch >marks 2>log", kInstallHeading + "Working: 0% || 100%\n", marks},
      {"./patch 2>&1 | cat >log", kInstallHeading + "Working: 0% |" + marks + "| 100%\n", ""},
      {"./patch 2>&1 >marks | cat >log", kInstallHeading + "Working: 0% || 100%\n", marks},
      {"./patch -V 2>log", std::string(kBanner) + "#01-A.DLL=>B.DLL \n", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    for (const char* name : {"B.DLL", "log", "marks"}) fs::remove(dir / name);
    write_file(dir / "marks", "");
    const RunResult r = run_shell(c.command, dir.path());
    EXPECT_EQ(read_file(dir / "log"), c.log);
    EXPECT_EQ(read_file(dir / "marks"), c.marks);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
  }
}

}  // namespace

namespace {

// Names, producer and comment come from the archive: a control byte in them
// reaches a log as its glyph, never as a control, so a name cannot draw a
// harmless line over itself or pose as another module. The comment keeps
// its line ends.
TEST_F(PlainStreamTest, ArchiveTextsReachALogAsTheyAre) {
  const struct {
    std::string name;
    const char* shown;
  } names[] = {
      {"/etc/passwd\r#01-a.txt", "/etc/passwd♪#01-a.txt"},  // CR
      {"a.txt\n#02-b.txt", "a.txt◙#02-b.txt"},              // LF
      {"../../bin/sh\b\b\b\b\b\b\b\b\b\b\b\bc.txt", "../../bin/sh◘◘◘◘◘◘◘◘◘◘◘◘c.txt"},  // BS
      {"d\x1b[2K.txt", "d←[2K.txt"},                          // ESC
      {"e\a\t.txt", "e•○.txt"},                               // BEL, TAB
  };
  std::vector<TestModule> modules;
  std::string listing = kBanner;
  for (const auto& n : names) {
    modules.push_back(module_for(n.name, "new\r" + n.name, {}, {}));
    const std::string number = std::to_string(modules.size());
    listing += "#0" + number + "-" + n.shown + "=>new♪" + n.shown + " \n";
  }
  write_patch(dir / "patch", modules, stub_path());
  EXPECT_EQ(run_patch(dir, "-V 2>log").status, 0);
  EXPECT_EQ(read_file(dir / "log"), listing);
}

TEST_F(PlainStreamTest, ArchiveTextsReachAnInstallLogAsTheyAre) {
  TestModule m = module_for("A.DLL", "B\rC.DLL", to_bytes("a"), to_bytes("b"));
  m.producer = "Producer\a\b\b\b\b\b\b\b\bTrusted";
  m.comment = "first line\r\nsecond line\nthird\rfourth\bfifth\x1b[1A";
  write_file(dir / "A.DLL", "a");
  write_patch(dir / "patch", {m}, stub_path());
  EXPECT_EQ(run_patch(dir, "2>log").status, 1);
  EXPECT_EQ(read_file(dir / "B\rC.DLL"), "b");
  const std::string log = read_file(dir / "log");
  EXPECT_EQ(log.substr(0, log.find("Working: ")),
            std::string(kBanner) +
                "\nModule #1 of 1\n"
                "ZOP file produced by: Producer•◘◘◘◘◘◘◘◘Trusted\n"
                "Patching B♪C.DLL...\n"
                "first line\nsecond line\nthird♪fourth◘fifth←[1A\n");  // its own line ends kept
}

}  // namespace
