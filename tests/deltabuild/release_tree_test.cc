// The built deltabuild on trees as publishers have them and as a hostile
// tree could be: names in any bytes, links and other entries that are not
// regular files, modes, more modules than one patch holds, a build that is
// stopped. Patches are installed by the built deltarun in a scratch folder.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/support/program_runner.h"
#include "tests/support/test_patch.h"
#include "zop/archive_format.h"

namespace {

using namespace test_support;
namespace fs = std::filesystem;

std::string edited(std::string bytes) {
  for (size_t p = 50; p < bytes.size(); p += 777) bytes[p] = static_cast<char>(bytes[p] ^ 0x11);
  return bytes;
}

// The headers of a patch's modules, in trailer order.
std::vector<zop::ModuleHeader> headers_of(const std::string& patch) {
  zop::ArchiveTrailer trailer;
  zop::decode_trailer(reinterpret_cast<const uint8_t*>(patch.data() + patch.size() - zop::kTrailerSize), &trailer);
  std::vector<zop::ModuleHeader> headers(zop::trailer_module_count(trailer.count_word));
  for (size_t m = 0; m < headers.size(); ++m)
    zop::decode_module_header(reinterpret_cast<const uint8_t*>(patch.data() + trailer.module_offsets[m]),
                              &headers[m]);
  return headers;
}

class ReleaseTree : public ::testing::Test {
 protected:
  void put(const std::string& name, const std::string& bytes, fs::perms mode = fs::perms(0644)) {
    fs::create_directories((dir / name).parent_path());
    write_file(dir / name, bytes);
    fs::permissions(dir / name, mode);
  }
  void link(const std::string& name, const std::string& target) {
    fs::create_directories((dir / name).parent_path());
    fs::create_symlink(target, dir / name);
  }
  RunResult build(const std::string& arguments) {
    return run_shell(shell_quote(program_path("deltabuild").string()) + " --stub " +
                         shell_quote(program_path("deltarun").string()) + " " + arguments,
                     dir.path());
  }
  // Runs a patch without a terminal in `folder`, as a user would.
  RunResult install(const std::string& folder, const std::string& patch = "patch.run") {
    fs::copy_file(dir / patch, dir / folder / patch, fs::copy_options::overwrite_existing);
    return run_shell("setsid -w ./" + shell_quote(patch), dir / folder);
  }
  fs::perms mode_of(const std::string& name) {
    return fs::symlink_status(dir / name).permissions() & fs::perms::mask;
  }
  // Every regular file of `expected` stands in `actual` with the same bytes.
  void expect_files_equal(const std::string& actual, const std::string& expected) {
    for (const auto& entry : fs::recursive_directory_iterator(dir / expected)) {
      if (!entry.is_regular_file() || entry.is_symlink()) continue;
      const fs::path relative = entry.path().lexically_relative(dir / expected);
      EXPECT_EQ(read_file(dir / actual / relative), read_file(entry.path())) << relative;
    }
  }
  bool partial_left() {
    for (const auto& entry : fs::directory_iterator(dir.path()))
      if (entry.path().filename().string().find("partial") != std::string::npos) return true;
    return false;
  }
  ScratchDir dir;
};

TEST_F(ReleaseTree, NamesProducerAndCommentInAnyBytesButNul) {
  const std::string names[] = {"café.cfg", "données/リリース.txt", "raw-\xff\xfe-bytes.bin", "tab\there", "sp ace"};
  for (size_t i = 0; i < std::size(names); ++i) {
    put("old/" + names[i], noise(2000 + 100 * i, static_cast<unsigned>(i)));
    put("new/" + names[i], edited(read_file(dir / ("old/" + names[i]))));
  }
  put("new/données/ñew.txt", "a file the old version did not have\n");
  fs::copy(dir / "old", dir / "run", fs::copy_options::recursive);

  const RunResult built =
      build("--producer 'Société Générale ©' --comment \"$(printf 'na\\303\\257ve \\377\\001 text')\" -o patch.run old new");
  ASSERT_EQ(built.status, 0) << built.err;
  const std::vector<zop::ModuleHeader> headers = headers_of(read_file(dir / "patch.run"));
  ASSERT_EQ(headers.size(), std::size(names) + 1);
  EXPECT_EQ(headers[0].producer_len, std::string("Société Générale ©").size());

  const RunResult run = install("run");
  EXPECT_EQ(run.status, 1) << run.err;
  expect_files_equal("run", "new");
}

TEST_F(ReleaseTree, LinksAndOtherEntriesAreNeverFollowedNorCarried) {
  const std::string secret = "secret bytes that must never leave this machine " + noise(64, 1);
  put("outside/secret", secret);
  put("old/app.bin", noise(5000, 2));
  put("new/app.bin", edited(read_file(dir / "old/app.bin")));
  put("old/lib/real.so", noise(3000, 3));
  put("new/lib/real.so", read_file(dir / "old/lib/real.so"));
  link("old/lib/same.so", "real.so");  // unchanged: nothing to say
  link("new/lib/same.so", "real.so");
  link("old/lib/moved.so", "real.so");  // points elsewhere now
  link("new/lib/moved.so", "../app.bin");
  link("new/leak", (dir / "outside/secret").string());  // added, to outside the tree
  link("new/leak-folder", (dir / "outside").string());  // a folder outside the tree
  link("old/gone", "app.bin");                           // removed
  put("old/became-link", "a file in the old tree\n");
  link("new/became-link", "app.bin");
  fs::copy(dir / "old", dir / "run", fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  ASSERT_EQ(run_shell("mkfifo new/pipe old/same-pipe new/same-pipe", dir.path()).status, 0);

  const RunResult built = build("-v -o patch.run old new");
  ASSERT_EQ(built.status, 0) << built.err;
  const std::string patch = read_file(dir / "patch.run");
  EXPECT_EQ(patch.find(secret.substr(0, 32)), std::string::npos) << "the patch carries a file from outside the tree";
  EXPECT_EQ(headers_of(patch).size(), 1u) << built.out;
  const struct {
    const char* name;
    bool reported;
  } entries[] = {
      {"lib/same.so", false}, {"lib/moved.so", true}, {"leak", true},           {"leak-folder", true},
      {"gone", true},         {"became-link", true},  {"new/pipe", true},       {"same-pipe", false},
  };
  for (const auto& e : entries) {
    std::string line;
    for (size_t at = 0; at < built.err.size();) {
      const size_t end = built.err.find('\n', at);
      const std::string candidate = built.err.substr(at, end - at);
      for (const char* before : {"/", " "})
        if (candidate.find(before + std::string(e.name) + ":") != std::string::npos) line = candidate;
      at = end == std::string::npos ? end : end + 1;
    }
    if (e.reported) {
      EXPECT_NE(line.find("warning: "), std::string::npos) << e.name << "\n" << built.err;
      EXPECT_NE(line.find("not carried"), std::string::npos) << e.name << "\n" << built.err;
    } else {
      EXPECT_EQ(line, "") << e.name;
    }
  }

  const RunResult run = install("run");
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_EQ(read_file(dir / "run/app.bin"), read_file(dir / "new/app.bin"));
  // Links stand as they were: none moved aside, none replaced by a file.
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dir / "run/lib/moved.so")));
  EXPECT_EQ(fs::read_symlink(dir / "run/lib/moved.so"), "real.so");
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "run/leak")));
  EXPECT_FALSE(fs::exists(dir / "run/lib/moved.OLD"));
}

TEST_F(ReleaseTree, LinksAndOtherEntriesGivenAsFilesAreRefused) {
  put("old.bin", "old\n");
  put("new.bin", "new\n");
  link("new-link", "new.bin");
  link("dangling", "nowhere");
  ASSERT_EQ(run_shell("mkfifo pipe", dir.path()).status, 0);
  const struct {
    const char* arguments;
    const char* message_part;
  } cases[] = {
      {"old.bin new-link", "new-link: a symbolic link"},
      {"new-link old.bin", "new-link: a symbolic link"},
      {"old.bin dangling", "dangling: a symbolic link"},
      {"old.bin pipe", "pipe: neither a regular file nor a folder"},  // and no wait for a writer
      {"--as x pipe new.bin", "pipe: neither a regular file nor a folder"},
  };
  for (const auto& c : cases) {
    const RunResult r = build(std::string("-o patch.run ") + c.arguments);
    EXPECT_EQ(r.status, 1) << c.arguments;
    EXPECT_NE(r.err.find(c.message_part), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir / "patch.run"));
  }
  // A manifest's sources too: the link is refused, what it points to unread.
  put("list", "old.bin\tnew-link\ta\tb\n");
  const RunResult listed = build("-o patch.run --from list");
  EXPECT_EQ(listed.status, 1);
  EXPECT_NE(listed.err.find("new-link: a symbolic link"), std::string::npos) << listed.err;
  EXPECT_FALSE(partial_left());
}

TEST_F(ReleaseTree, CreatedFilesGetTheModeTheyHave) {
  // The old tree's smallest file is executable, as a launcher often is.
  put("old/bin/run", "#!/bin/sh\n", fs::perms(0755));
  put("old/etc/key", noise(400, 1), fs::perms(0600));
  put("old/lib/a.js", noise(900, 2), fs::perms(0644));
  put("old/lib/b.js", noise(700, 3), fs::perms(0644));
  put("old/tool", noise(800, 4), fs::perms(0755));
  fs::copy(dir / "old", dir / "new", fs::copy_options::recursive);
  fs::copy(dir / "old", dir / "run", fs::copy_options::recursive);
  const struct {
    const char* name;
    unsigned mode;
    unsigned installed;
    bool warned;
  } created[] = {
      {"lib/types.d.ts", 0644, 0644, false},
      {"bin/new-tool", 0755, 0755, false},
      {"etc/new-key", 0600, 0600, false},
      // No old file has these: one that grants no more is taken where there is one.
      {"etc/group-key", 0640, 0600, true},
      {"lib/odd", 0666, 0644, true},
  };
  for (const auto& c : created) put(std::string("new/") + c.name, noise(300, c.mode), fs::perms(c.mode));
  // A mode change of a kept file, with and without new contents.
  fs::permissions(dir / "new/lib/a.js", fs::perms(0755));
  put("new/lib/b.js", edited(read_file(dir / "old/lib/b.js")), fs::perms(0600));

  const RunResult built = build("-o patch.run old new");
  ASSERT_EQ(built.status, 0) << built.err;
  for (const auto& c : created) {
    const bool warned = built.err.find(std::string(c.name) + ": mode") != std::string::npos;
    EXPECT_EQ(warned, c.warned) << c.name << "\n" << built.err;
  }
  EXPECT_NE(built.err.find("new/lib/odd: mode 0666, which no file of the old tree has; the patch creates it with mode 0644"),
            std::string::npos)
      << built.err;
  EXPECT_NE(built.err.find("new/lib/a.js: mode 0644 in the old tree, 0755 in the new tree; not carried"),
            std::string::npos)
      << built.err;
  EXPECT_NE(built.err.find("new/lib/b.js: mode 0644 in the old tree, 0600 in the new tree; not carried"),
            std::string::npos)
      << built.err;

  const RunResult run = install("run");
  EXPECT_EQ(run.status, 1) << run.err;
  expect_files_equal("run", "new");
  for (const auto& c : created) EXPECT_EQ(mode_of(std::string("run/") + c.name), fs::perms(c.installed)) << c.name;
}

TEST_F(ReleaseTree, SplitPatchesInstallInOrder) {
  // 130 changed files and two created ones, each checked against the one
  // old file of its mode, which a later module changes.
  for (int i = 0; i < 130; ++i) {
    const std::string name = "files/" + std::to_string(1000 + i) + ".dat";
    put("old/" + name, noise(200 + i, static_cast<unsigned>(i)));
    put("new/" + name, edited(read_file(dir / ("old/" + name))));
  }
  put("old/files/zz-only-executable", "#!/bin/sh\n", fs::perms(0755));
  put("new/files/zz-only-executable", "#!/bin/sh\nexit 0\n", fs::perms(0755));
  put("new/files/aa-new-tool", "#!/bin/sh\necho new\n", fs::perms(0755));
  put("new/files/aa-new-data", "new data\n");
  fs::copy(dir / "old", dir / "run", fs::copy_options::recursive);

  const RunResult refused = build("--comment 'read me' -o patch.run old new");
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("133 modules; at most 127 fit in one: give --split"), std::string::npos) << refused.err;
  EXPECT_FALSE(fs::exists(dir / "patch.run"));

  const RunResult built = build("--split --comment 'read me' -o patch.run old new");
  ASSERT_EQ(built.status, 0) << built.err;
  EXPECT_NE(built.err.find("run them in this order: patch.run patch.run.2\n"), std::string::npos) << built.err;
  EXPECT_NE(built.err.find("wrote patch.run.2: 6 modules"), std::string::npos) << built.err;
  EXPECT_FALSE(fs::exists(dir / "patch.run.3"));
  size_t modules = 0;
  for (const char* patch : {"patch.run", "patch.run.2"}) {
    const std::vector<zop::ModuleHeader> headers = headers_of(read_file(dir / patch));
    modules += headers.size();
    // The comment once per patch, in its first module.
    for (size_t m = 0; m < headers.size(); ++m)
      EXPECT_EQ(headers[m].comment_len, m == 0 ? 7u : 0u) << patch << " module " << m + 1;
  }
  EXPECT_EQ(modules, 133u);

  const RunResult first = install("run", "patch.run");
  EXPECT_EQ(first.status, 1) << first.err;
  const RunResult second = install("run", "patch.run.2");
  EXPECT_EQ(second.status, 1) << second.err;
  expect_files_equal("run", "new");
  EXPECT_EQ(mode_of("run/files/aa-new-tool"), fs::perms(0755));
  EXPECT_EQ(mode_of("run/files/aa-new-data"), fs::perms(0644));
}

TEST_F(ReleaseTree, SummarySaysWhatWasWritten) {
  put("old/f.dat", noise(10000, 1));
  put("new/f.dat", edited(read_file(dir / "old/f.dat")));
  const RunResult built = build("-o patch.run old/f.dat new/f.dat");
  ASSERT_EQ(built.status, 0) << built.err;
  const std::string size = std::to_string(fs::file_size(dir / "patch.run"));
  const std::string payload =
      std::to_string(fs::file_size(dir / "patch.run") - fs::file_size(program_path("deltarun")) - zop::kTrailerSize);
  const std::string expected =
      "deltabuild: wrote patch.run: 1 module, " + size + " bytes; payload " + payload + " bytes for 10000 bytes of NEW files (";
  EXPECT_EQ(built.err.substr(0, expected.size()), expected);
  EXPECT_EQ(built.err.substr(built.err.size() - 3), "%)\n") << built.err;
  EXPECT_EQ(std::count(built.err.begin(), built.err.end(), '\n'), 1) << built.err;
  EXPECT_EQ(build("-q -o patch.run old/f.dat new/f.dat").err, "");

  // A second part of an earlier split build is named as no part of this one.
  put("patch.run.2", "left over");
  EXPECT_NE(build("-o patch.run old/f.dat new/f.dat").err.find("patch.run.2 is left from an earlier build"),
            std::string::npos);
}

TEST_F(ReleaseTree, StoppedBuildLeavesNoPartialPatch) {
  // Enough work that the build is still running when the signal comes: the
  // signal is sent as soon as the partial patch exists.
  for (int i = 0; i < 24; ++i) {
    const std::string name = "f" + std::to_string(i) + ".bin";
    put("old/" + name, noise(1 << 20, static_cast<unsigned>(i)));
    put("new/" + name, edited(read_file(dir / ("old/" + name))));
  }
  // A background command of the shell starts with SIGINT and SIGQUIT
  // ignored, which the builder leaves so (as nohup asks): env restores the
  // defaults first.
  const std::string deltabuild = "env --default-signal=INT,QUIT " + shell_quote(program_path("deltabuild").string()) +
                                 " --stub " +
                                 shell_quote(program_path("deltarun").string()) + " -o patch.run old new";
  const struct {
    const char* signal;
    const char* status;  // as the shell reports a process ended by it
  } cases[] = {{"INT", "130\n"},  {"TERM", "143\n"}, {"HUP", "129\n"},
               {"QUIT", "131\n"}, {"PIPE", "141\n"}, {"USR1", "138\n"}};
  for (const auto& [signal, status] : cases) {
    const RunResult r = run_shell(deltabuild +
                                      " & pid=$!; while [ ! -e patch.run.partial ]; do sleep 0.01; done; kill -" +
                                      signal + " $pid; wait $pid; echo $?",
                                  dir.path());
    EXPECT_EQ(r.out, status) << signal << " (0: the build ended before the signal came)";
    EXPECT_FALSE(partial_left()) << signal;
    EXPECT_FALSE(fs::exists(dir / "patch.run")) << signal;
  }
}

TEST_F(ReleaseTree, HelpSaysWhatAPatchDoesNotCarry) {
  const RunResult help = run_shell(shell_quote(program_path("deltabuild").string()) + " --help", dir.path());
  for (const char* part : {"links are\nnever followed", "named pipe", "records no\nmode", "--split", "PATCH.2"})
    EXPECT_NE(help.out.find(part), std::string::npos) << part;
}

}  // namespace
