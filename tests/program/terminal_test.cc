// What the patch program shows on a real terminal (tmux, 80 x 25).
#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "tests/program/patch_runner.h"
#include "tests/program/terminal_session.h"
#include "tests/support/test_patch.h"

namespace {

using namespace test_support;
namespace fs = std::filesystem;

class TerminalTest : public ::testing::Test {
 protected:
  TerminalTest() : terminal(dir) {}
  // A module whose delta has exactly `blocks` blocks.
  TestModule module_of_blocks(int blocks) {
    const Bytes old_bytes = sample_bytes(64 * blocks, 3);
    Bytes new_bytes = old_bytes;
    new_bytes[0] ^= 0xFF;
    write_file(dir / "A.DLL", std::string(old_bytes.begin(), old_bytes.end()));
    TestModule m = module_for("A.DLL", "B.DLL", old_bytes, new_bytes);
    EXPECT_EQ(m.delta.block_count, static_cast<uint32_t>(blocks));
    return m;
  }
  ScratchDir dir;
  TerminalSession terminal;
};

TEST_F(TerminalTest, Listing) {
  TestModule locked = module_for("A.DLL", "B.DLL", to_bytes("a"), to_bytes("b"));
  locked.password = "pw";
  write_patch(dir / "patch", {locked, module_for("C.DLL", "C.DLL", to_bytes("a"), to_bytes("b"))}, stub_path());
  EXPECT_EQ(terminal.run("./patch -V"), 0);
  const auto rows = terminal.screen();
  EXPECT_EQ(rows[0], "");
  EXPECT_EQ(rows[1], "ZOP SPU V1.50 - ZOP Self Patch Utility (Linux)");
  EXPECT_EQ(rows[2], "#01-A.DLL=>B.DLL *PWD*");
  EXPECT_EQ(rows[3], "#02-C.DLL=>C.DLL");
  EXPECT_EQ(rows[4], "");
  EXPECT_EQ(terminal.cursor(), std::make_pair(4, 0));
}

TEST_F(TerminalTest, ALongListingScrolls) {
  std::vector<TestModule> modules;
  for (int n = 1; n <= 40; ++n) modules.push_back(module_for("M" + std::to_string(n), "N", {}, {}));
  write_patch(dir / "patch", modules, stub_path());
  EXPECT_EQ(terminal.run("./patch -V"), 0);
  const auto rows = terminal.screen();
  EXPECT_EQ(rows[0], "#17-M17=>N");
  EXPECT_EQ(rows[23], "#40-M40=>N");
  EXPECT_EQ(rows[24], "");
  EXPECT_EQ(terminal.cursor(), std::make_pair(24, 0));
}

TEST_F(TerminalTest, ProgressMeterMarks) {
  const struct {
    int blocks;
    const char* meter;
  } cases[] = {
      {101, "Working: 0% |###########| 100%"},    // eleven marks fill the bars
      {25, "Working: 0% |#############100%"},     // thirteen run over the closing bar
      {5, "Working: 0% |#####+     | 100%"},      // five leave the "+" standing
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.blocks);
    fs::remove(dir / "B.DLL");
    write_patch(dir / "patch", {module_of_blocks(c.blocks)}, stub_path());
    EXPECT_EQ(terminal.run("./patch"), 1);
    const auto rows = terminal.screen();
    EXPECT_EQ(rows[2], "");
    EXPECT_EQ(rows[3], "Module #1 of 1");
    EXPECT_EQ(rows[4], "ZOP file produced by: Test Producer");
    EXPECT_EQ(rows[5], "Patching B.DLL...");
    EXPECT_EQ(rows[6], c.meter);
    EXPECT_EQ(rows[7], "");
    EXPECT_EQ(terminal.cursor(), std::make_pair(7, 0));
  }
}

TEST_F(TerminalTest, RedirectedMarksLeaveTheMeterEmpty) {
  write_patch(dir / "patch", {module_of_blocks(101)}, stub_path());
  EXPECT_EQ(terminal.run("./patch >marks"), 1);
  EXPECT_EQ(terminal.screen()[6], "Working: 0% |     +     | 100%");
  EXPECT_EQ(read_file(dir / "marks"), std::string(11, '#'));
}

// The console follows standard error: sent away from the terminal, the text
// goes there as plain lines and the screen shows at most the marks.
TEST_F(TerminalTest, RedirectedStandardErrorLeavesTheScreenAlone) {
  write_patch(dir / "patch", {module_of_blocks(101)}, stub_path());
  const std::string heading =
      std::string(kBanner) + "\nModule #1 of 1\nZOP file produced by: Test Producer\nPatching B.DLL...\n";
  const std::string marks(11, '#');
  const struct {
    const char* command;
    int status;
    std::string log;
    std::string first_row;  // every other row stays empty
  } cases[] = {
      {"./patch 2>log", 1, heading + "Working: 0% || 100%\n", marks},
      {"./patch >log 2>&1", 1, heading + "Working: 0% |" + marks + "| 100%\n", ""},
      {"./patch -V 2>log", 0, std::string(kBanner) + "#01-A.DLL=>B.DLL \n", ""},
      // A character device that is no terminal is a plain stream too.
      {"./patch -V 2>/dev/null >log", 0, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    fs::remove(dir / "B.DLL");
    EXPECT_EQ(terminal.run(c.command), c.status);
    EXPECT_EQ(read_file(dir / "log"), c.log);
    const auto rows = terminal.screen();
    EXPECT_EQ(rows[0], c.first_row);
    for (int row = 1; row < 25; ++row) EXPECT_EQ(rows[row], "") << "row " << row;
  }
}

// A name cannot draw a harmless line over itself, pose as another module or
// move the cursor: each control byte in it takes one cell as its glyph.
TEST_F(TerminalTest, AListingShowsEachNameAsItIs) {
  const struct {
    std::string name;
    const char* shown;
  } names[] = {
      {"/etc/passwd\r#01-a.txt", "/etc/passwd♪#01-a.txt"},  // CR
      {"a.txt\n#02-b.txt", "a.txt◙#02-b.txt"},              // LF
      {"../../bin/sh\b\b\b\b\b\b\b\b\b\b\b\bc.txt", "../../bin/sh◘◘◘◘◘◘◘◘◘◘◘◘c.txt"},  // BS
      {"d\x1b[2K\x1b[1A.txt", "d←[2K←[1A.txt"},              // ESC
      {"e\a.txt", "e•.txt"},                                  // BEL
  };
  std::vector<TestModule> modules;
  for (const auto& n : names) modules.push_back(module_for(n.name, "new\r" + n.name, {}, {}));
  write_patch(dir / "patch", modules, stub_path());
  EXPECT_EQ(terminal.run("./patch -V"), 0);
  const auto rows = terminal.screen();
  EXPECT_EQ(rows[1], "ZOP SPU V1.50 - ZOP Self Patch Utility (Linux)");
  for (size_t i = 0; i < std::size(names); ++i)
    EXPECT_EQ(rows[2 + i], "#0" + std::to_string(i + 1) + "-" + names[i].shown + "=>new♪" + names[i].shown);
  EXPECT_EQ(rows[7], "");
  EXPECT_EQ(terminal.cursor(), std::make_pair(7, 0));
}

TEST_F(TerminalTest, ArchiveTextsCannotSteerTheTerminal) {
  TestModule m = module_for("A.DLL", "B.DLL", to_bytes("a"), to_bytes("b"));
  m.producer = "Evil\x1b[2J\x1b]0;title\x07";
  m.comment = "tab\there\x9b" "31m\r\nits own lines\r\nkept\nbut\rno\bother";
  write_file(dir / "A.DLL", "a");
  write_patch(dir / "patch", {m}, stub_path());
  EXPECT_EQ(terminal.run("./patch"), 1);
  const auto rows = terminal.screen();
  EXPECT_EQ(rows[1], "ZOP SPU V1.50 - ZOP Self Patch Utility (Linux)");
  EXPECT_EQ(rows[4], "ZOP file produced by: Evil←[2J←]0;title•");
  EXPECT_EQ(rows[6], "tab○here¢31m");
  EXPECT_EQ(rows[7], "its own lines");
  EXPECT_EQ(rows[8], "kept");
  EXPECT_EQ(rows[9], "    but♪no◘other");  // LF keeps the column, as in the program's own text
}

}  // namespace
