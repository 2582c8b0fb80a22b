// The move aside of a held file on real files, built for Windows and run
// under wine: a file comes back where its hidden name cannot be renamed
// (something holds it open without sharing that, as a virus scanner may).
// Where another name answers to its own, the whole-program tests show it is
// never moved: a program for Windows cannot make such a folder.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/win32_move_aside.h"
#include "tests/support/program_runner.h"

namespace fs = std::filesystem;
using test_support::ScratchDir;

namespace {

TEST(MoveAside, PutsBackAFileWhoseHiddenNameIsHeld) {
  ScratchDir dir;
  test_support::write_file(dir / "Foo.txt", "the file");
  const std::wstring path = (dir / "Foo.txt").wstring();
  wchar_t* aside = platform::move_aside(path.c_str(), L".old");
  ASSERT_NE(aside, nullptr);
  EXPECT_FALSE(fs::exists(dir / "Foo.txt"));
  // The C library shares a file it opens for reading and writing, never
  // for renaming.
  FILE* holder = _wfopen(aside, L"rb");
  ASSERT_NE(holder, nullptr);
  EXPECT_TRUE(platform::put_back(aside, path.c_str()));
  fclose(holder);
  EXPECT_EQ(test_support::read_file(dir / "Foo.txt"), "the file");
  free(aside);
}

}  // namespace
