// The patch program's command line, trailer checks and listing.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "tests/program/patch_runner.h"
#include "tests/support/test_patch.h"

namespace {

using namespace test_support;
namespace fs = std::filesystem;

// Starts the patch program as a real process in a scratch folder and compares its exit status and
// error output with the expected text, for the command line, the trailer and the listing. The
// archives are built on the stub by write_patch; run_patch starts them, or run_shell where the
// spelling of the command or the current folder matters. Modules hold only a few bytes, since what
// counts here is what is decided or printed before an install.
TestModule small_module(const std::string& old_name, const std::string& new_name) {
  return module_for(old_name, new_name, to_bytes("old contents"), to_bytes("new contents"));
}

TEST(CommandLine, HelpAndRejectedArguments) {
  ScratchDir dir;
  write_patch(dir / "patch", {small_module("A.DLL", "A.DLL")}, stub_path());
  const struct {
    const char* arguments;
    int status;
  } cases[] = {
      {"-?", 0}, {"-H", 0}, {"-h", 0},   {"-help", 0}, {"-? -x", 0},   {"-", 100},
      {"V", 100}, {"-x", 100}, {"-V -x", 100}, {"''", 100}, {"-x -?", 100},
  };
  // The first argument decides: "-? -x" is help with status 0, while "-x -?" is rejected with 100.
  // The quoted empty string is an argument too, and is rejected.
  for (const auto& c : cases) {
    const RunResult r = run_patch(dir, c.arguments);
    EXPECT_EQ(r.status, c.status) << c.arguments;
    EXPECT_EQ(r.err, std::string(kBanner) + kUsage) << c.arguments;
    EXPECT_EQ(r.out, "") << c.arguments;
  }
  // Nothing was installed on the way.
  EXPECT_FALSE(fs::exists(dir / "A.DLL"));
}

TEST(CommandLine, HelpWorksWithoutAnArchive) {
  ScratchDir dir;
  // A bare stub, with no module or trailer appended: help must answer before the archive is
  // examined, and only a run without arguments reports the corrupt file.
  fs::copy_file(stub_path(), dir / "patch");
  EXPECT_EQ(run_patch(dir, "-?").status, 0);
  const RunResult r = run_patch(dir);
  EXPECT_EQ(r.status, 101);
  EXPECT_EQ(r.err, std::string(kBanner) + "Internal error: file corrupted!\n");
}

TEST(Trailer, RejectedCountWords) {
  ScratchDir dir;
  // The low byte is the module count and the upper 16 bits its complement, so 1 goes with 0xFFFE.
  // The first two words have a matching complement but counts of 0 and 128, outside 1 to 127; the
  // third has the wrong complement for 1, and the last has the halves swapped.
  for (int64_t word : {0xFFFF0000LL, 0xFF7F0080LL, 0xFFFF0001LL, 0x0001FFFELL}) {
    write_patch(dir / "patch", {small_module("A", "B")}, stub_path(), word);
    const RunResult r = run_patch(dir, "-V");
    EXPECT_EQ(r.status, 101) << std::hex << word;
    EXPECT_EQ(r.err, std::string(kBanner) + "Internal error: file corrupted!\n");
  }
  // Bits 8 to 15 are never looked at.
  write_patch(dir / "patch", {small_module("A", "B")}, stub_path(), 0xFFFE5501LL);
  EXPECT_EQ(run_patch(dir, "-V").status, 0);
}

TEST(Listing, NamesAndPasswordMarks) {
  ScratchDir dir;
  TestModule protected_module = small_module("A.DLL", "B.DLL");
  protected_module.password = "secret";
  TestModule lower_magic = small_module("C.DLL", "C.DLL");
  // Four bytes, to include the terminating zero. Lower-case magic is still accepted: module 3 is
  // listed with its names.
  lower_magic.damage = [](zop::ModuleHeader* h) { memcpy(h->magic, "zop", 4); };
  TestModule bad_version = small_module("D.DLL", "D.DLL");
  bad_version.damage = [](zop::ModuleHeader* h) { memcpy(h->version, "1.51", 5); };
  write_patch(dir / "patch", {small_module("OLD.EXE", "NEW.EXE"), protected_module, lower_magic, bad_version},
              stub_path());

  // The listing works without -P, and the path of the call does not matter.
  fs::create_directory(dir / "sub");
  const RunResult r = run_shell("../patch -Vmore", dir / "sub");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, std::string(kBanner) +
                       "#01-OLD.EXE=>NEW.EXE \n"
                       "#02-A.DLL=>B.DLL *PWD*\n"
                       "#03-C.DLL=>C.DLL \n"
                       "#04-=> \n");  // a header that cannot be read leaves the names empty
  EXPECT_EQ(r.out, "");
  EXPECT_FALSE(fs::exists(dir / "NEW.EXE"));
}

TEST(Listing, NumbersHaveTwoDigits) {
  ScratchDir dir;
  std::vector<TestModule> modules;
  // 127 modules is the largest count the trailer check accepts.
  for (int n = 1; n <= 127; ++n) modules.push_back(small_module("M" + std::to_string(n), "N"));
  write_patch(dir / "patch", modules, stub_path());
  const RunResult r = run_patch(dir, "-l");
  EXPECT_EQ(r.status, 0);
  // The number is printed modulo 100, so module 100 shows as #00 and 127 as #27. The leading
  // newline ties each match to the start of a line.
  for (const char* line : {"\n#07-M7=>N \n", "\n#42-M42=>N \n", "\n#99-M99=>N \n", "\n#00-M100=>N \n",
                           "\n#27-M127=>N \n"})
    EXPECT_NE(r.err.find(line), std::string::npos) << line;
}

TEST(Listing, ACopyUnderAnotherNameFindsItsArchive) {
  ScratchDir dir;
  write_patch(dir / "patch", {small_module("A", "B")}, stub_path());
  fs::copy_file(dir / "patch", dir / "renamed", fs::copy_options::overwrite_existing);
  fs::create_symlink(dir / "renamed", dir / "link");
  // By relative path, through a symbolic link, and by a PATH search, where the command name
  // carries no folder.
  for (const char* command : {"./renamed -V", "./link -V", "env PATH=.:$PATH renamed -V"}) {
    const RunResult r = run_shell(command, dir.path());
    EXPECT_EQ(r.status, 0) << command;
    EXPECT_EQ(r.err, std::string(kBanner) + "#01-A=>B \n") << command;
  }
}

}  // namespace
