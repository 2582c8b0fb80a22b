// The exit status of a patch of several modules. It is the last module's,
// unless a NEW name of the patch is left without its NEW version: then it is
// the failure of the first such name, so that a patch that did not fully
// install never ends with "installed". Modules for several OLD versions of a
// file are the usual case: all but one of them fail, and the file is new.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/program/install_folder.h"

namespace {

using namespace test_support;

const Bytes kVersion1 = sample_bytes(6000, 51);
const Bytes kVersion2 = sample_bytes(6000, 52);
const Bytes kVersion3 = sample_bytes(6000, 53);
const Bytes kNew = sample_bytes(6500, 54);
const Bytes kOther = to_bytes("neither version");


TestModule in_place(const std::string& name, const Bytes& old_bytes) {
  return module_for(name, name, old_bytes, kNew);
}

TestModule locked(TestModule m) {
  m.password = "secret";
  return m;
}

TEST(ExitStatus, TheFirstNameLeftWithoutItsNewVersionDecides) {
  const TestModule for_each_version[] = {in_place("FOO.DLL", kVersion1), in_place("FOO.DLL", kVersion2),
                                         in_place("FOO.DLL", kVersion3)};
  const std::vector<TestModule> versions(std::begin(for_each_version), std::end(for_each_version));
  const struct {
    const char* label;
    Files before;
    std::vector<TestModule> modules;
    int status;
    Files after;  // every file afterwards
  } cases[] = {
      {"three OLD versions, the first one there", {{"FOO.DLL", kVersion1}}, versions, 11,
       {{"FOO.DLL", kNew}, {"FOO.OLD", kVersion1}}},
      {"three OLD versions, the second one there", {{"FOO.DLL", kVersion2}}, versions, 11,
       {{"FOO.DLL", kNew}, {"FOO.OLD", kVersion2}}},
      {"three OLD versions, the last one there", {{"FOO.DLL", kVersion3}}, versions, 1,
       {{"FOO.DLL", kNew}, {"FOO.OLD", kVersion3}}},
      {"the first name fails, the second installs", {{"A.DLL", kOther}, {"B.DLL", kVersion1}},
       {in_place("A.DLL", kVersion1), in_place("B.DLL", kVersion1)}, 6,
       {{"A.DLL", kOther}, {"B.DLL", kNew}, {"B.OLD", kVersion1}}},
      {"the first name installs, the second fails", {{"A.DLL", kVersion1}, {"B.DLL", kOther}},
       {in_place("A.DLL", kVersion1), in_place("B.DLL", kVersion1)}, 6,
       {{"A.DLL", kNew}, {"A.OLD", kVersion1}, {"B.DLL", kOther}}},
      {"the second and third names fail, each its own way",
       {{"A.DLL", kVersion1}, {"B.DLL", kOther}},
       {in_place("A.DLL", kVersion1), in_place("B.DLL", kVersion1), module_for("GONE.DLL", "C.DLL", kVersion1, kNew)},
       6, {{"A.DLL", kNew}, {"A.OLD", kVersion1}, {"B.DLL", kOther}}},
      {"a protected module without the password, then another name", {{"A.DLL", kVersion1}, {"B.DLL", kVersion1}},
       {locked(module_for("A.DLL", "C.DLL", kVersion1, kNew)), in_place("B.DLL", kVersion1)}, 12,
       {{"A.DLL", kVersion1}, {"B.DLL", kNew}, {"B.OLD", kVersion1}}},
      // A name that one module failed and a later one installed is done.
      {"a name failed, then installed from another OLD", {{"FOO.DLL", kVersion2}},
       {module_for("GONE.DLL", "FOO.DLL", kVersion1, kNew), in_place("FOO.DLL", kVersion2)}, 1,
       {{"FOO.DLL", kNew}, {"FOO.OLD", kVersion2}}},
      {"a name failed, then found already patched", {{"FOO.DLL", kNew}},
       {locked(in_place("FOO.DLL", kVersion1)), in_place("FOO.DLL", kVersion2)}, 11, {{"FOO.DLL", kNew}}},
      // Names compare as the file system compares them: here X and x are
      // two files, and X never got its NEW version.
      {"a name failed, then another that differs in case only installed", {{"a", kVersion1}},
       {module_for("A", "X", kVersion1, kNew), module_for("a", "x", kVersion1, kNew)}, 7,
       {{"a", kVersion1}, {"x", kNew}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    InstallFolder folder;
    for (const auto& [name, bytes] : c.before) folder.put(name, bytes);

    const RunResult r = folder.install(c.modules);
    EXPECT_EQ(r.status, c.status) << r.err;
    folder.expect_exactly(c.after);
  }
}

}  // namespace
