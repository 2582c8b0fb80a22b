// A module either installs its NEW file whole or leaves the folder exactly as
// it found it: no file moved aside, none half written, no name left over.
// And a file that an install does replace is kept under a backup name.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "tests/program/install_folder.h"

namespace {

using namespace test_support;
namespace fs = std::filesystem;

const Bytes kOld = sample_bytes(20000, 41);
const Bytes kNew = [] {
  Bytes b = kOld;
  const Bytes noise = sample_bytes(700, 42);
  std::copy(noise.begin(), noise.end(), b.begin() + 3000);
  b.insert(b.begin() + 15000, noise.begin(), noise.begin() + 99);
  return b;
}();
const Bytes kOther = to_bytes("another file, neither version");


TestModule with_wrong_new_crc(TestModule m) {
  m.damage = [](zop::ModuleHeader* h) { h->new_crc ^= 1; };
  return m;
}

TestModule with_literals_cut(TestModule m) {
  m.delta.literals.resize(m.delta.literals.size() - 20);
  return m;
}

TEST(AllOrNothing, AFailedModuleChangesNothing) {
  const struct {
    const char* label;
    Files before;
    TestModule module;
    int status;
    const char* output_end;  // the end of standard error
  } cases[] = {
      {"NEW fails its CRC-32, in place", {{"FOO.DLL", kOld}},
       with_wrong_new_crc(module_for("FOO.DLL", "FOO.DLL", kOld, kNew)), 9, "General failure: NEW file corrupted !\n"},
      {"NEW fails its CRC-32, at a free name", {{"A.DLL", kOld}},
       with_wrong_new_crc(module_for("A.DLL", "B.DLL", kOld, kNew)), 9, "General failure: NEW file corrupted !\n"},
      {"NEW fails its CRC-32, over another file", {{"A.DLL", kOld}, {"B.DLL", kOther}},
       with_wrong_new_crc(module_for("A.DLL", "B.DLL", kOld, kNew)), 9, "General failure: NEW file corrupted !\n"},
      {"NEW fails its CRC-32, over the OLD version", {{"B.DLL", kOld}},
       with_wrong_new_crc(module_for("A.DLL", "B.DLL", kOld, kNew)), 9, "General failure: NEW file corrupted !\n"},
      {"the literals run out, in place", {{"FOO.DLL", kOld}},
       with_literals_cut(module_for("FOO.DLL", "FOO.DLL", kOld, kNew)), 9, "General failure: NEW file corrupted !\n"},
      // Nothing is renamed, so no Renaming line either.
      {"a wrong file in place", {{"FOO.DLL", kOther}}, module_for("FOO.DLL", "FOO.DLL", kOld, kNew), 6,
       "Patching FOO.DLL...\nIncorrect OLD file !\n"},
      {"a wrong OLD, another file at the NEW name", {{"A.DLL", kNew}, {"B.DLL", kOther}},
       module_for("A.DLL", "B.DLL", kOld, kNew), 6, "Incorrect OLD file !\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    InstallFolder folder;
    std::vector<std::string> names;
    for (const auto& [name, bytes] : c.before) {
      folder.put(name, bytes);
      names.push_back(name);
    }
    std::sort(names.begin(), names.end());

    const RunResult r = folder.install({c.module});
    EXPECT_EQ(r.status, c.status) << r.err;
    const std::string end = c.output_end;
    EXPECT_TRUE(r.err.size() >= end.size() && r.err.compare(r.err.size() - end.size(), end.size(), end) == 0)
        << r.err;
    EXPECT_EQ(folder.names(), names);
    for (const auto& [name, bytes] : c.before) EXPECT_TRUE(folder.holds(name, bytes)) << name << " changed";
  }
}

// Where the install replaces a file, that file is kept under a backup name
// formed from the last part of its path: the folders on the way, dots and
// all, are not part of the name.
TEST(AllOrNothing, AReplacedFileIsKept) {
  const std::string long_base(251, 'n');
  const struct {
    const char* label;
    Files before;
    std::string old_name;
    std::string new_name;
    std::string renaming;  // the Renaming line's two names
    Files after;           // every file afterwards
  } cases[] = {
      {"another file at the NEW name", {{"A.DLL", kOld}, {"B.DLL", kOther}}, "A.DLL", "B.DLL",
       "B.DLL to B.OLD", {{"A.DLL", kOld}, {"B.DLL", kNew}, {"B.OLD", kOther}}},
      {"another file at the NEW name, B.OLD taken",
       {{"A.DLL", kOld}, {"B.DLL", kOther}, {"B.OLD", to_bytes("older")}}, "A.DLL", "B.DLL", "B.DLL to B.O0",
       {{"A.DLL", kOld}, {"B.DLL", kNew}, {"B.O0", kOther}, {"B.OLD", to_bytes("older")}}},
      {"in place, in a folder whose name has a dot", {{"conf.d/app.conf", kOld}}, "conf.d/app.conf",
       "conf.d/app.conf", "conf.d/app.conf to conf.d/app.OLD",
       {{"conf.d/app.OLD", kOld}, {"conf.d/app.conf", kNew}}},
      {"in place, a name without a dot in a folder with one", {{"v1.2/lib", kOld}}, "v1.2/lib", "v1.2/lib",
       "v1.2/lib to v1.2/lib.OLD", {{"v1.2/lib", kNew}, {"v1.2/lib.OLD", kOld}}},
      {"in place, a name of 255 bytes", {{long_base + ".DLL", kOld}}, long_base + ".DLL", long_base + ".DLL",
       long_base + ".DLL to " + long_base + ".OLD", {{long_base + ".DLL", kNew}, {long_base + ".OLD", kOld}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    InstallFolder folder;
    for (const auto& [name, bytes] : c.before) folder.put(name, bytes);

    const RunResult r = folder.install({module_for(c.old_name, c.new_name, kOld, kNew)});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("Renaming: " + c.renaming + "\n"), std::string::npos) << r.err;
    std::vector<std::string> names;
    for (const auto& [name, bytes] : c.after) {
      EXPECT_TRUE(folder.holds(name, bytes)) << name;
      names.push_back(name);
      if (name.find('/') != std::string::npos) names.push_back(fs::path(name).parent_path().string());
    }
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    EXPECT_EQ(folder.names(), names);
  }
}

}  // namespace
