// The built deltabuild on files and trees, its patches installed by the
// built deltarun in a scratch folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "tests/support/program_runner.h"
#include "tests/support/test_patch.h"
#include "zop/archive_format.h"

namespace {

using namespace test_support;
namespace fs = std::filesystem;

// A new version as a program's would be: a few changed bytes in many places
// and an inserted stretch.
std::string next_version(std::string bytes, unsigned seed) {
  for (size_t p = 100; p + 4 < bytes.size(); p += 997) bytes[p] = static_cast<char>(bytes[p] + 1);
  bytes.insert(bytes.size() / 2, noise(300, seed));
  return bytes;
}

class DeltabuildProgram : public ::testing::Test {
 protected:
  void put(const std::string& name, const std::string& bytes) {
    fs::create_directories((dir / name).parent_path());
    write_file(dir / name, bytes);
  }
  RunResult build(const std::string& arguments) {
    return run_shell(shell_quote(program_path("deltabuild").string()) + " --stub " +
                         shell_quote(program_path("deltarun").string()) + " " + arguments,
                     dir.path());
  }
  // Runs the patch in `folder` as a user would, its console text captured.
  RunResult install(const std::string& folder, const std::string& arguments = "") {
    fs::copy_file(dir / "patch.run", dir / folder / "patch.run", fs::copy_options::overwrite_existing);
    return run_shell("./patch.run " + arguments, dir / folder);
  }
  // Every file of `expected` stands in `actual` with the same bytes.
  void expect_tree_holds(const std::string& actual, const std::string& expected) {
    for (const auto& entry : fs::recursive_directory_iterator(dir / expected)) {
      if (!entry.is_regular_file()) continue;
      const fs::path relative = entry.path().lexically_relative(dir / expected);
      EXPECT_EQ(read_file(dir / actual / relative), read_file(entry.path())) << relative;
    }
  }
  std::vector<std::string> leftovers() {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.path()))
      if (entry.path().filename().string().find("partial") != std::string::npos)
        names.push_back(entry.path().filename().string());
    return names;
  }
  // The header of a patch's one module.
  static void only_module_header(const std::string& patch, zop::ModuleHeader* header) {
    zop::ArchiveTrailer trailer;
    zop::decode_trailer(reinterpret_cast<const uint8_t*>(patch.data() + patch.size() - zop::kTrailerSize), &trailer);
    ASSERT_EQ(zop::trailer_module_count(trailer.count_word), 1u);
    zop::decode_module_header(reinterpret_cast<const uint8_t*>(patch.data() + trailer.module_offsets[0]), header);
  }

  // Builds patch.run from `sources` with -j 1, 2 and 3 and expects the same
  // bytes each time. A patch records NEW's access times, which the build
  // before may have moved: `new_files` get theirs back first.
  void expect_same_bytes_with_any_jobs(const std::string& new_files, const std::string& sources) {
    std::string first;
    for (const char* jobs : {"1", "2", "3"}) {
      ASSERT_EQ(run_shell("touch -d @1600000000 " + new_files, dir.path()).status, 0);
      const RunResult built = build(std::string("-q -j ") + jobs + " -o patch.run " + sources);
      ASSERT_EQ(built.status, 0) << built.err;
      const std::string patch = read_file(dir / "patch.run");
      if (first.empty()) first = patch;
      EXPECT_TRUE(patch == first) << "-j " << jobs << " gave other bytes than -j 1";
    }
  }

  ScratchDir dir;
};

TEST_F(DeltabuildProgram, FilePairUpdatesInPlaceWithNewsTimes) {
  const std::string old_bytes = noise(60000, 1), new_bytes = next_version(old_bytes, 2);
  put("old/app.bin", old_bytes);
  put("new/app.bin", new_bytes);
  put("run/app.bin", old_bytes);
  run_shell("touch -m -d @1600000001 new/app.bin && touch -a -d @1500000000 new/app.bin", dir.path());

  const RunResult built = build("-o patch.run old/app.bin new/app.bin");
  ASSERT_EQ(built.status, 0) << built.err;
  EXPECT_EQ(built.out, "");
  const fs::perms mode = fs::status(dir / "patch.run").permissions();
  EXPECT_NE(mode & fs::perms::owner_exec, fs::perms::none);

  // The header records NEW's times.
  const std::string patch = read_file(dir / "patch.run");
  zop::ModuleHeader header;
  ASSERT_NO_FATAL_FAILURE(only_module_header(patch, &header));
  EXPECT_EQ(header.modify_time, 1600000001u);
  EXPECT_EQ(header.access_time, 1500000000u);
  EXPECT_EQ(header.password_crc, 0u);

  const RunResult run = install("run");
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_EQ(read_file(dir / "run/app.bin"), new_bytes);
  EXPECT_EQ(read_file(dir / "run/app.OLD"), old_bytes);
  EXPECT_EQ(run_shell("stat -c %Y run/app.bin", dir.path()).out, "1600000000\n");

  // The same inputs give the same bytes. Reading NEW moved its access time,
  // which the header records: set it back.
  run_shell("touch -a -d @1500000000 new/app.bin", dir.path());
  ASSERT_EQ(build("-o again.run old/app.bin new/app.bin").status, 0);
  EXPECT_TRUE(read_file(dir / "again.run") == patch) << "two builds differ";
  EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

// In a tree, NEW is read to tell a changed file from an unchanged one
// before its module is made: the header still records the access time that
// NEW had before deltabuild read it.
TEST_F(DeltabuildProgram, TreeModulesRecordNewsTimesAsFound) {
  const std::string old_bytes = noise(20000, 7);
  std::string new_bytes = old_bytes;  // the same size: the comparison reads both
  new_bytes[12345] ^= 0x20;
  put("old/app.bin", old_bytes);
  put("new/app.bin", new_bytes);
  run_shell("touch -m -d @1600000001 new/app.bin && touch -a -d @1500000000 new/app.bin", dir.path());
  const RunResult built = build("-o patch.run old new");
  ASSERT_EQ(built.status, 0) << built.err;

  zop::ModuleHeader header;
  ASSERT_NO_FATAL_FAILURE(only_module_header(read_file(dir / "patch.run"), &header));
  EXPECT_EQ(header.modify_time, 1600000001u);
  EXPECT_EQ(header.access_time, 1500000000u);
}

TEST_F(DeltabuildProgram, TreesChangedIdenticalAddedRemovedAndNested) {
  const std::string a = noise(30000, 3);
  put("old/a.bin", a);
  put("new/a.bin", next_version(a, 4));
  put("old/same.txt", "unchanged\n");
  put("new/same.txt", "unchanged\n");
  put("old/gone.txt", "removed in the new version\n");
  put("old/lib/deeper/n.txt", "version 1\n");
  put("new/lib/deeper/n.txt", "version 2\n");
  put("new/lib/added.txt", "a file the old version did not have\n");
  fs::copy(dir / "old", dir / "run", fs::copy_options::recursive);

  const RunResult built = build("-v -o patch.run old new");
  ASSERT_EQ(built.status, 0) << built.err;
  EXPECT_NE(built.err.find("gone.txt"), std::string::npos) << built.err;
  EXPECT_EQ(std::count(built.out.begin(), built.out.end(), '\n'), 3) << built.out;
  EXPECT_EQ(built.out.find("same.txt"), std::string::npos) << built.out;

  const RunResult run = install("run");
  EXPECT_EQ(run.status, 1) << run.err;
  expect_tree_holds("run", "new");
  EXPECT_TRUE(fs::exists(dir / "run/gone.txt"));
}

TEST_F(DeltabuildProgram, ManifestRecordsOtherNames) {
  put("v1.dat", noise(5000, 5));
  put("v2.dat", next_version(read_file(dir / "v1.dat"), 6));
  put("list", "# old source, new source, old name, new name\nv1.dat\tv2.dat\tlib.dat\tlib2.dat\n");
  put("run/lib.dat", read_file(dir / "v1.dat"));
  ASSERT_EQ(build("-o patch.run --from list").status, 0);
  EXPECT_EQ(install("run").status, 1);
  EXPECT_EQ(read_file(dir / "run/lib2.dat"), read_file(dir / "v2.dat"));
  EXPECT_EQ(read_file(dir / "run/lib.dat"), read_file(dir / "v1.dat"));
}

TEST_F(DeltabuildProgram, PasswordProtectedPatch) {
  put("old/f.dat", noise(4000, 7));
  put("new/f.dat", next_version(read_file(dir / "old/f.dat"), 8));
  put("pw", "open sesame\n");
  fs::copy(dir / "old", dir / "run", fs::copy_options::recursive);
  ASSERT_EQ(build("--password-file pw -o patch.run old/f.dat new/f.dat").status, 0);
  EXPECT_EQ(install("run").status, 12);  // "Wrong password!"
  EXPECT_EQ(read_file(dir / "run/f.dat"), read_file(dir / "old/f.dat"));
  EXPECT_EQ(install("run", "'-Popen sesame'").status, 1);
  EXPECT_EQ(read_file(dir / "run/f.dat"), read_file(dir / "new/f.dat"));
}

// The number of threads changes nothing in the patch: a pair large enough
// for every piece of work to be cut (sampled block sizes, several chunks of
// NEW, several stretches of the block program) gives the same bytes with
// -j 1, -j 2 and -j 3, and the patch installs.
TEST_F(DeltabuildProgram, SameBytesWithAnyNumberOfJobs) {
  const Bytes sample = sample_bytes(3u << 20, 14);
  const std::string old_bytes(sample.begin(), sample.end());
  put("old/app.bin", old_bytes);
  put("new/app.bin", next_version(old_bytes, 15));
  put("run/app.bin", old_bytes);
  ASSERT_NO_FATAL_FAILURE(expect_same_bytes_with_any_jobs("new/app.bin", "old/app.bin new/app.bin"));
  EXPECT_EQ(install("run").status, 1);
  EXPECT_EQ(read_file(dir / "run/app.bin"), read_file(dir / "new/app.bin"));
}

// Small files are encoded several at once; the patch still holds them in
// the tree's order, the same for any number of threads, and one of them
// that cannot be read is reported as it would be with one thread.
TEST_F(DeltabuildProgram, TreeOfSmallFilesSameBytesWithAnyNumberOfJobs) {
  for (int i = 0; i < 100; ++i) {
    const std::string name = "f" + std::to_string(i) + ".js";
    const std::string old_bytes = noise(500 + 37 * i, 100 + i);
    put("old/" + name, old_bytes);
    put("new/" + name, next_version(old_bytes, 300 + i));
    put("run/" + name, old_bytes);
  }
  ASSERT_NO_FATAL_FAILURE(expect_same_bytes_with_any_jobs("new/*", "old new"));
  EXPECT_EQ(install("run").status, 1);
  expect_tree_holds("run", "new");
}

TEST_F(DeltabuildProgram, LimitsAndErrorsLeaveNoPatch) {
  put("old/f.dat", "old contents\n");
  put("new/f.dat", "new contents\n");
  put("same/f.dat", "old contents\n");
  put("bad-list", "only\ttwo\n");
  put("new-folder/f.dat", "old contents\n");
  put("new-folder/fresh/g.dat", "needs a folder\n");
  put("crc-zero", "tsniuxo\n");  // its CRC-32 is 0
  for (int i = 0; i < 128; ++i) {
    put("many-old/" + std::to_string(i), "a");
    put("many-new/" + std::to_string(i), "b");
  }
  put("huge/f.dat", "");
  fs::resize_file(dir / "huge/f.dat", uint64_t{1} << 32);  // sparse: nothing is written
  ASSERT_EQ(build("-o carrier.run old/f.dat new/f.dat").status, 0);

  // An output that is no regular file is left alone: a pipe here, as
  // /dev/null would be.
  ASSERT_EQ(run_shell("mkfifo pipe", dir.path()).status, 0);
  const RunResult to_pipe = build("-o pipe old/f.dat new/f.dat");
  EXPECT_EQ(to_pipe.status, 1);
  EXPECT_NE(to_pipe.err.find("pipe: not a regular file"), std::string::npos) << to_pipe.err;
  EXPECT_EQ(fs::symlink_status(dir / "pipe").type(), fs::file_type::fifo);
  fs::remove(dir / "pipe");

  const struct {
    std::string arguments;
    int status;
    const char* message_part;
  } cases[] = {
      {"--as " + std::string(256, 'n') + " old/f.dat new/f.dat", 1, "at most 255"},
      {"--comment " + std::string(2048, 'c') + " old/f.dat new/f.dat", 2, "at most 2047"},
      {"many-old many-new", 1, "at most 127"},
      {"old/f.dat huge/f.dat", 1, "below 4 GiB"},
      {"--stub carrier.run old/f.dat new/f.dat", 1, "already carries a patch"},
      {"--password-file crc-zero old/f.dat new/f.dat", 1, "CRC-32 is 0"},
      {"-p '' old/f.dat new/f.dat", 1, "CRC-32 is 0"},
      {"old/missing new/f.dat", 1, "old/missing: no such file"},
      {"old/f.dat same/f.dat", 1, "nothing to patch"},
      {"same new-folder", 1, "cannot create folders"},
      {"--from bad-list", 1, "bad-list:1: expected 4"},
      {"old new/f.dat", 1, "two files or two folders"},
      {"--bogus old new", 2, "unknown option"},
  };
  for (const auto& c : cases) {
    // A later --stub wins over the fixture's.
    const RunResult r = build("-o patch.run " + c.arguments);
    EXPECT_EQ(r.status, c.status) << c.arguments.substr(0, 60) << "\n" << r.err;
    EXPECT_NE(r.err.find(c.message_part), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir / "patch.run")) << c.arguments.substr(0, 60);
    EXPECT_EQ(leftovers(), std::vector<std::string>{});
  }
}

TEST_F(DeltabuildProgram, DefaultStubIsTheDeltarunBesideDeltabuild) {
  put("old/f.dat", noise(3000, 9));
  put("new/f.dat", next_version(read_file(dir / "old/f.dat"), 10));
  // The header records NEW's times: the same before each build.
  const std::string same_times = "touch -d @1600000000 new/f.dat";
  run_shell(same_times, dir.path());
  ASSERT_EQ(build("-o given.run old/f.dat new/f.dat").status, 0);
  run_shell(same_times, dir.path());
  const std::string deltabuild = shell_quote(program_path("deltabuild").string());
  const RunResult found = run_shell(deltabuild + " -o found.run old/f.dat new/f.dat", dir.path());
  ASSERT_EQ(found.status, 0) << found.err;
  EXPECT_TRUE(read_file(dir / "found.run") == read_file(dir / "given.run")) << "the stubs differ";

  // A deltabuild without a deltarun beside it names where it looked.
  fs::create_directories(dir / "alone");
  fs::copy_file(program_path("deltabuild"), dir / "alone/deltabuild");
  const RunResult alone = run_shell("alone/deltabuild -o patch.run old/f.dat new/f.dat", dir.path());
  EXPECT_EQ(alone.status, 1);
  EXPECT_NE(alone.err.find("/alone/deltarun: cannot open the stub"), std::string::npos) << alone.err;
  EXPECT_FALSE(fs::exists(dir / "patch.run"));
}

TEST_F(DeltabuildProgram, HelpAndVersionOnStandardOutput) {
  for (const char* option : {"--help", "-h", "--version"}) {
    const RunResult r = run_shell(shell_quote(program_path("deltabuild").string()) + " " + option, dir.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("deltabuild"), std::string::npos);
    EXPECT_EQ(r.err, "");
  }
}

}  // namespace
