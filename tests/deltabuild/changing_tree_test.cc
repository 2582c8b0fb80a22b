// The built deltabuild against inputs that change under it, as another user
// of the machine could change them, and against a patch written into the
// trees it is built from: each is an error that names the file, and leaves
// no patch and no temporary file.
#include <gtest/gtest.h>

#include "tests/support/program_runner.h"
#include "tests/support/test_patch.h"

namespace {

using namespace test_support;
namespace fs = std::filesystem;

std::string edited(std::string bytes) {
  for (size_t p = 50; p < bytes.size(); p += 777) bytes[p] = static_cast<char>(bytes[p] ^ 0x11);
  return bytes;
}

void put(const fs::path& folder, const std::string& name, const std::string& bytes) {
  fs::create_directories((folder / name).parent_path());
  write_file(folder / name, bytes);
}

std::string deltabuild() {
  return shell_quote(program_path("deltabuild").string()) + " --stub " + shell_quote(program_path("deltarun").string());
}

// Every file under `folder` whose name holds "partial".
std::vector<std::string> partials(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    if (entry.path().filename().string().find("partial") != std::string::npos)
      names.push_back(entry.path().lexically_relative(folder).string());
  return names;
}

// A root-only folder that holds a file at the very name a NEW file of the
// tree has, so that a build that follows a link there would carry it.
const std::string kSecret = "root's secret: " + noise(3000, 99);

// Between the listing of the trees and the first file read, the build
// waits to read its manifest, a named pipe; there the change is made. The
// build must then never read what the change put in place.
TEST(ChangingTree, ATreeChangedAfterItWasListedIsAnErrorNamingTheFile) {
  const struct {
    const char* change;    // run in the scratch folder
    const char* file;      // the file the error names
    const char* message_part;
  } cases[] = {
      {"mv new/lib new/lib.listed && ln -s \"$PWD/secret\" new/lib", "new/lib/a.txt",
       "its folder lib is now a symbolic link"},
      {"mv old/lib old/lib.listed && ln -s \"$PWD/secret\" old/lib", "old/lib/a.txt",
       "its folder lib is now a symbolic link"},
      {"mv new/lib new/lib.listed && cp -a secret new/lib", "new/lib/a.txt",
       "its folder lib is another folder than the one listed"},
      {"cp secret/a.txt new/lib/a.new && mv new/lib/a.new new/lib/a.txt", "new/lib/a.txt",
       "another file stands at its name"},
      {"ln -sf \"$PWD/secret/a.txt\" new/lib/a.txt", "new/lib/a.txt", "it is now a symbolic link"},
      {"truncate -s 10 new/lib/a.txt", "new/lib/a.txt", "5000 bytes when listed, 10 now"},
      {"truncate -s 10 old/lib/a.txt", "old/lib/a.txt", "5000 bytes when listed, 10 now"},
  };
  for (const auto& c : cases) {
    const ScratchDir dir;
    const std::string old_bytes = noise(5000, 1);
    put(dir.path(), "old/lib/a.txt", old_bytes);
    put(dir.path(), "new/lib/a.txt", edited(old_bytes));
    put(dir.path(), "secret/a.txt", kSecret);
    fs::permissions(dir / "secret", fs::perms(0700));
    put(dir.path(), "m-old", noise(2000, 2));
    put(dir.path(), "m-new", edited(read_file(dir / "m-old")));
    ASSERT_EQ(run_shell("mkfifo list", dir.path()).status, 0);
    // Opening the pipe for writing waits for the build to open it for
    // reading: by then both trees are listed and compared.
    const RunResult r = run_shell(deltabuild() + " -o patch.run old new --from list & pid=$!; timeout 60 sh -c '" +
                                      "exec 3>list; " + c.change + "; printf \"m-old\\tm-new\\tm\\tm\\n\" >&3'; " +
                                      "wait $pid; echo $?",
                                  dir.path());
    EXPECT_EQ(r.out, "1\n") << c.change << "\n" << r.err;
    EXPECT_NE(r.err.find(std::string(c.file) + ": the tree changed while the patch was built: " + c.message_part),
              std::string::npos)
        << c.change << "\n" << r.err;
    EXPECT_FALSE(fs::exists(dir / "patch.run")) << c.change;
    EXPECT_EQ(partials(dir.path()), std::vector<std::string>{}) << c.change;
  }
}

// A file cut short while the build reads it, at any moment: a clear error
// that names it, never a fault, and no patch.
TEST(ChangingTree, AFileCutShortWhileTheBuildReadsItIsAnErrorNamingIt) {
  // Large enough that the build is still at work when the cut comes: it is
  // made as soon as the partial patch exists, which is before any module.
  const Bytes sample = sample_bytes(8u << 20, 5);
  const std::string old_bytes(sample.begin(), sample.end());
  const ScratchDir dir;
  for (const char* cut : {"old.bin", "new.bin"}) {
    put(dir.path(), "old.bin", old_bytes);
    put(dir.path(), "new.bin", edited(old_bytes));
    const RunResult r =
        run_shell(deltabuild() + " -o patch.run old.bin new.bin & pid=$!; " +
                      "while [ ! -e patch.run.partial ] && kill -0 $pid 2>/dev/null; do sleep 0.01; done; " +
                      "truncate -s 4096 " + cut + "; wait $pid; echo $?",
                  dir.path());
    EXPECT_EQ(r.out, "1\n") << cut << " (135: the build ended by SIGBUS)\n" << r.err;
    EXPECT_NE(r.err.find(std::string("deltabuild: ") + cut + ": "), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir / "patch.run")) << cut;
    EXPECT_EQ(partials(dir.path()), std::vector<std::string>{}) << cut;
  }
}

// Where the patch is written is compared with the trees' folders as the
// system knows them, whatever path names it: a patch inside a tree would be
// packed by the next build from that tree.
TEST(ChangingTree, APatchInsideATreeIsRefusedBeforeAnyWork) {
  const ScratchDir dir;
  auto build = [&](const std::string& arguments) { return run_shell(deltabuild() + " " + arguments, dir.path()); };
  put(dir.path(), "old/lib/a.txt", noise(3000, 1));
  put(dir.path(), "new/lib/a.txt", edited(read_file(dir / "old/lib/a.txt")));
  fs::create_directories(dir / "out");
  fs::create_directory_symlink(dir / "new/lib", dir / "into-new");
  const struct {
    const char* output;
    const char* tree;
  } cases[] = {
      {"new/patch.run", "new"},
      {"old/lib/patch.run", "old"},
      {"into-new/patch.run", "new"},
      {"out/../new/lib/../patch.run", "new"},
  };
  for (const auto& c : cases) {
    const RunResult r = build(std::string("-o ") + c.output + " old new");
    EXPECT_EQ(r.status, 1) << c.output << "\n" << r.err;
    EXPECT_NE(r.err.find(std::string(c.output) + ": inside the tree " + c.tree + ";"), std::string::npos)
        << c.output << "\n" << r.err;
    EXPECT_FALSE(fs::exists(dir / c.output)) << c.output;
    EXPECT_EQ(partials(dir.path()), std::vector<std::string>{}) << c.output;
  }
  const RunResult beside = build("-o out/patch.run old new");
  EXPECT_EQ(beside.status, 0) << beside.err;
}

// A patch given the name of a file of the pair it is built from would take
// that name by its rename, and the file would be gone.
TEST(ChangingTree, APatchNamedAsAFileItIsBuiltFromIsRefused) {
  const ScratchDir dir;
  const std::string old_bytes = noise(3000, 2), new_bytes = edited(old_bytes);
  put(dir.path(), "a.old", old_bytes);
  put(dir.path(), "a.new", new_bytes);
  fs::create_symlink("a.new", dir / "to-new");
  for (const char* output : {"a.old", "a.new", "./a.new"}) {
    const RunResult r = run_shell(deltabuild() + " -o " + output + " a.old a.new", dir.path());
    EXPECT_EQ(r.status, 1) << output << "\n" << r.err;
    EXPECT_NE(r.err.find(std::string(output) + ": is a."), std::string::npos) << output << "\n" << r.err;
    EXPECT_EQ(read_file(dir / "a.old"), old_bytes) << output;
    EXPECT_EQ(read_file(dir / "a.new"), new_bytes) << output;
    EXPECT_EQ(partials(dir.path()), std::vector<std::string>{}) << output;
  }
  // Nor is a link of that name written through.
  const RunResult over_link = run_shell(deltabuild() + " -o to-new a.old a.new", dir.path());
  EXPECT_EQ(over_link.status, 1) << over_link.err;
  EXPECT_EQ(read_file(dir / "a.new"), new_bytes);
}

}  // namespace
