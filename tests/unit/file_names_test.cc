#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "zop/backup_name.h"
#include "zop/name_compare.h"

namespace {

TEST(SameName, AsciiLettersIgnoreCaseOnly) {
  const struct {
    const char* a;
    const char* b;
    bool same;
  } cases[] = {
      {"FOO.DLL", "FOO.DLL", true},
      {"foo.dll", "FOO.DLL", true},
      {"Dir/Foo.Dll", "dir/FOO.dll", true},
      {"FOO.DLL", "./FOO.DLL", false},  // no path is resolved
      {"FOO.DLL", "FOO.DL", false},
      {"", "", true},
      {"\xE9.DLL", "\xC9.DLL", false},  // only ASCII letters fold
      {"[", "{", false},                // 0x5B and 0x7B differ by 32 but are no letters
      {"@", "`", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(zop::same_name(c.a, c.b), c.same) << c.a << " / " << c.b;
    EXPECT_EQ(zop::same_name(c.b, c.a), c.same) << c.b << " / " << c.a;
  }
}

// Where it matters which file a name reaches (the exit status), names
// compare as the file system compares them: Windows folds ASCII letters,
// Linux tells every byte apart.
TEST(SameFileName, AsTheFileSystemComparesThem) {
#ifdef _WIN32
  constexpr bool kCaseFolds = true;
#else
  constexpr bool kCaseFolds = false;
#endif
  const struct {
    const char* a;
    const char* b;
    bool same;
  } cases[] = {
      {"FOO.DLL", "FOO.DLL", true},
      {"x", "X", kCaseFolds},
      {"Dir/Foo.Dll", "dir/FOO.dll", kCaseFolds},
      {"FOO.DLL", "./FOO.DLL", false},
      {"FOO.DLL", "FOO.DL", false},
      {"", "", true},
      {"\xE9.DLL", "\xC9.DLL", false},
      {"[", "{", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(zop::same_file_name(c.a, c.b), c.same) << c.a << " / " << c.b;
    EXPECT_EQ(zop::same_file_name(c.b, c.a), c.same) << c.b << " / " << c.a;
  }
}

std::set<std::string> existing;
bool exists(const void*, const char* name) { return existing.count(name) > 0; }

std::string backup_of(const std::string& name, zop::BackupName expected = zop::BackupName::kFree) {
  char buffer[256] = {};
  strncpy(buffer, name.c_str(), sizeof buffer - 1);
  EXPECT_EQ(zop::form_backup_name(buffer, sizeof buffer, exists, nullptr), expected) << name;
  return buffer;
}

TEST(BackupName, CutAtTheFirstDotOfTheLastPart) {
  existing.clear();
  EXPECT_EQ(backup_of("FOO.DLL"), "FOO.OLD");
  EXPECT_EQ(backup_of("README"), "README.OLD");
  EXPECT_EQ(backup_of("LIB.V2.DLL"), "LIB.OLD");
  EXPECT_EQ(backup_of("lib/x.so"), "lib/x.OLD");
  // A dot in a folder part would put the backup in another folder.
  EXPECT_EQ(backup_of("./bin/tool"), "./bin/tool.OLD");
  EXPECT_EQ(backup_of("conf.d/app.conf"), "conf.d/app.OLD");
  EXPECT_EQ(backup_of("conf.d/v1.2/README"), "conf.d/v1.2/README.OLD");
  // Where a backslash parts paths (Windows), it ends a folder part too;
  // elsewhere it is a character of the name.
#ifdef _WIN32
  EXPECT_EQ(backup_of("conf.d\\app"), "conf.d\\app.OLD");
#else
  EXPECT_EQ(backup_of("conf.d\\app"), "conf.OLD");
#endif
}

TEST(BackupName, NumberedCandidates) {
  existing = {"FOO.OLD", "FOO.O0"};
  EXPECT_EQ(backup_of("FOO.DLL"), "FOO.O1");
  existing = {"FOO.OLD"};
  for (int n = 0; n < 50; ++n) existing.insert("FOO.O" + std::to_string(n));
  EXPECT_EQ(backup_of("FOO.DLL"), "FOO.O50");
}

TEST(BackupName, AllTakenEndsOnTheLastCandidate) {
  existing = {"FOO.OLD"};
  for (int n = 0; n < 100; ++n) existing.insert("FOO.O" + std::to_string(n));
  EXPECT_EQ(backup_of("FOO.DLL", zop::BackupName::kAllTaken), "FOO.O99");
  existing.erase("FOO.O99");
  EXPECT_EQ(backup_of("FOO.DLL"), "FOO.O99");
}

TEST(BackupName, ANameThatCannotFitIsRefused) {
  existing.clear();
  EXPECT_EQ(backup_of(std::string(251, 'n')), std::string(251, 'n') + ".OLD");
  EXPECT_EQ(backup_of(std::string(252, 'n'), zop::BackupName::kTooLong), std::string(252, 'n'));
  EXPECT_EQ(backup_of(std::string(251, 'n') + ".DLL"), std::string(251, 'n') + ".OLD");
}

}  // namespace
