// What the installer may rely on from its file services. The same tests run
// on the real files and on the in-memory double, so that what the double
// lets a test reach is what a real disk does.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/patch/files.h"
#include "platform/threads.h"
#include "tests/files/file_contract.h"

namespace {

using platform::Backup;
using platform::Found;

// Puts files in place through drafts and checks what opening, seeking, mapping, linking, backing
// up and cutting them short then shows. Each test begins in an emptied current folder with one
// open handle on it. Files are written through that handle and mostly read back by plain path, so
// the two ways of naming a file are checked against each other. The mapping tests share one large
// file and one piece of work that reads a view's last byte, run under the guard or side by side.
// Since "A" is reused throughout, the tests depend on that emptying.
class FileContract : public ::testing::Test {
 protected:
  // The folder is emptied before it is opened, because on real files that step also changes the
  // current folder, and a handle taken earlier would refer to the old one.
  void SetUp() override {
    file_contract::start_empty();
    here = folder_of("A");
    ASSERT_NE(here, nullptr);
  }
  void TearDown() override { platform::close_folder(here); }

  // "A": a few pages of 'x' and a last 'z', mapped whole.
  void map_x_file_ending_in_z(platform::FileView* view) {
    // That is 196613 bytes, with the 'z' at index 196612. Even with 64 KiB pages the 'z' lies in a
    // later page than the first 100 bytes, so cutting the file to 100 loses its page and keeps the
    // first.
    std::string bytes(3 * 65536 + 5, 'x');
    bytes.back() = 'z';
    // A failed assertion leaves only this helper, so callers wrap the call in
    // ASSERT_NO_FATAL_FAILURE to stop before they use an unmapped view.
    ASSERT_TRUE(write(here, "A", bytes));
    FILE* f = nullptr;
    ASSERT_EQ(open(here, "A", &f), Found::kRegularFile);
    ASSERT_TRUE(platform::map_file(f, view));
    fclose(f);
  }

  // Opens the folder that holds the last name of the path, whether or not that name exists: "D/A"
  // gives D, and "A" gives the current folder. Every outcome but kOpened becomes null. The caller
  // closes the handle.
  static platform::Folder* folder_of(const char* path) {
    platform::Folder* folder = nullptr;
    return platform::open_folder_of(path, &folder) == platform::Opened::kOpened ? folder : nullptr;
  }
  static Found open(platform::Folder* folder, const char* name, FILE** f) {
    return platform::open_regular_file(folder, name, platform::AtLink::kStop, f);
  }

  // A file written the installer's way: a draft put in place.
  static bool write(platform::Folder* folder, const char* name, const std::string& bytes) {
    platform::Draft* draft = platform::start_draft(folder, name);
    if (!draft) return false;
    // The chain stops at the first failure, so a short write or a failed settle never reaches the
    // name, and an older file there stays.
    const bool written = fwrite(bytes.data(), 1, bytes.size(), platform::draft_stream(draft)) == bytes.size() &&
                         platform::settle_draft(draft) && platform::put_draft_in_place(draft);
    // Discarding ends the draft after success as well as failure. A file already put in place
    // keeps its name and bytes.
    platform::discard_draft(draft);
    return written;
  }
  // Reads from the stream's present position to its end and leaves closing to the caller. Fourteen
  // bytes arrive as two reads of 7, then a read of 0 ends the loop.
  static std::string read_all(FILE* f) {
    std::string bytes;
    char buffer[7];  // odd-sized: reads that end inside it
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, f)) > 0) bytes.append(buffer, got);
    return bytes;
  }
  static std::string read(const char* path) {
    FILE* f = platform::open_file(path);
    // A text that no test writes, so a failed open shows up as a mismatch in the comparison and
    // cannot pass for an empty file.
    if (!f) return "<cannot open>";
    const std::string bytes = read_all(f);
    fclose(f);
    return bytes;
  }

  platform::Folder* here = nullptr;
};

TEST_F(FileContract, ADraftHasNoNameUntilItIsPutInPlace) {
  platform::Draft* draft = platform::start_draft(here, "A");
  ASSERT_NE(draft, nullptr);
  fputs("new", platform::draft_stream(draft));
  // Settled before it is read back, as text given to fputs may still sit in the stream's buffer.
  EXPECT_TRUE(platform::settle_draft(draft));
  EXPECT_FALSE(platform::exists_in(here, "A"));
  EXPECT_EQ(platform::open_file("A"), nullptr);
  FILE* back = platform::read_draft(draft);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(read_all(back), "new");
  fclose(back);
  platform::discard_draft(draft);
  EXPECT_FALSE(platform::exists_in(here, "A")) << "a discarded draft leaves nothing";

  ASSERT_TRUE(write(here, "A", "whole"));
  EXPECT_EQ(read("A"), "whole");
}

TEST_F(FileContract, ADraftReplacesWhatStandsAtItsNameInOneStep) {
  ASSERT_TRUE(write(here, "A", "old"));
  // Opened before the second write, so this stream shows whether the new draft took over the name
  // or wrote over the old file's bytes.
  FILE* reader = platform::open_file("A");
  ASSERT_NE(reader, nullptr);
  ASSERT_TRUE(write(here, "A", "new and longer"));
  EXPECT_EQ(read("A"), "new and longer");
  EXPECT_EQ(read_all(reader), "old") << "an open reader keeps the file it opened";
  fclose(reader);
}

TEST_F(FileContract, StreamsSeekAnywhereAndStopAtTheEnd) {
  ASSERT_TRUE(write(here, "A", "0123456789"));
  FILE* f = platform::open_file("A");
  ASSERT_NE(f, nullptr);
  char bytes[8] = {};
  ASSERT_EQ(fseek(f, 6, SEEK_SET), 0);
  // Ten bytes less the six skipped leave four, though eight are asked for.
  EXPECT_EQ(fread(bytes, 1, 8, f), 4u);
  EXPECT_EQ(std::string(bytes, 4), "6789");
  ASSERT_EQ(fseek(f, 0, SEEK_END), 0);
  EXPECT_EQ(ftell(f), 10);
  ASSERT_EQ(fseek(f, 100, SEEK_SET), 0) << "a seek may go beyond the end";
  EXPECT_EQ(fread(bytes, 1, 8, f), 0u);
  // The read before this hit the end of the file. A successful fseek clears that mark, so getc can
  // read again.
  ASSERT_EQ(fseek(f, 2, SEEK_SET), 0);
  EXPECT_EQ(getc(f), '2');
  fclose(f);
}

TEST_F(FileContract, OnlyRegularFilesAreOpened) {
  ASSERT_TRUE(write(here, "A", "a"));
  file_contract::make_folder("D");
  file_contract::make_fifo("F");
  FILE* f = nullptr;
  EXPECT_EQ(open(here, "A", &f), Found::kRegularFile);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(read_all(f), "a");
  fclose(f);
  EXPECT_EQ(open(here, "missing", &f), Found::kNothing);
  EXPECT_EQ(open(here, "D", &f), Found::kSomethingElse);
  EXPECT_EQ(open(here, "F", &f), Found::kSomethingElse) << "and never waits on a FIFO";
  // The pointer still held the closed stream of "A" before the refused opens, so null here means
  // that they clear it.
  EXPECT_EQ(f, nullptr);
  for (const char* name : {"A", "D", "F"}) EXPECT_TRUE(platform::exists_in(here, name)) << name;
  EXPECT_FALSE(platform::exists_in(here, "missing"));
}

TEST_F(FileContract, FoldersAreOpenedOnce) {
  EXPECT_EQ(folder_of("missing/A"), nullptr);
  file_contract::make_folder("D");
  platform::Folder* d = folder_of("D/A");
  ASSERT_NE(d, nullptr);
  ASSERT_TRUE(write(d, "A", "in a folder"));
  EXPECT_EQ(read("D/A"), "in a folder");
  EXPECT_TRUE(platform::exists_in(d, "A"));
  // The same name in the outer folder stays free, so the write went through the handle it was
  // given and not to the current folder.
  EXPECT_FALSE(platform::exists_in(here, "A"));
  platform::close_folder(d);
}

// A link is read through only where nobody else could have planted it, and
// a link at a name the caller stops at is never read through.
TEST_F(FileContract, LinksAreFollowedOnlyWhereNobodyElseCouldHavePlantedThem) {
#ifdef _WIN32
  GTEST_SKIP() << "symbolic links need a privilege on Windows, and the file services take them as files";
#endif
  ASSERT_TRUE(write(here, "A", "a"));
  file_contract::make_folder("D");
  ASSERT_TRUE(file_contract::make_link("OWN", "A", false));
  ASSERT_TRUE(file_contract::make_link("OWN_D", "D", false));
  FILE* f = nullptr;
  EXPECT_EQ(open(here, "OWN", &f), Found::kLink);
  EXPECT_EQ(f, nullptr);
  // The link just refused under kStop is now read through: the caller's choice decides, not the
  // link alone.
  ASSERT_EQ(platform::open_regular_file(here, "OWN", platform::AtLink::kFollowTrusted, &f), Found::kRegularFile);
  EXPECT_EQ(read_all(f), "a");
  fclose(f);
  platform::Folder* d = folder_of("OWN_D/A");
  ASSERT_NE(d, nullptr);
  ASSERT_TRUE(write(d, "A", "in D"));
  platform::close_folder(d);
  // Read by the folder's own name, which proves that the write through the linked handle landed in
  // D.
  EXPECT_EQ(read("D/A"), "in D");

  // Everything above has already been checked by now, so a run that cannot give links away skips
  // only the planted cases.
  if (!file_contract::make_link("PLANTED", "A", true) || !file_contract::make_link("PLANTED_D", "D", true))
    GTEST_SKIP() << "cannot give a link to another user here (not root)";
  // Cleared because it still holds the stream closed above, which would make the null check below
  // fail.
  f = nullptr;
  EXPECT_EQ(platform::open_regular_file(here, "PLANTED", platform::AtLink::kFollowTrusted, &f), Found::kPlantedLink);
  EXPECT_EQ(f, nullptr);
  platform::Folder* planted = nullptr;
  EXPECT_EQ(platform::open_folder_of("PLANTED_D/A", &planted), platform::Opened::kPlantedLink);
  EXPECT_EQ(planted, nullptr);
}

TEST_F(FileContract, ABackupIsASecondNameThatNeverReplaces) {
  ASSERT_TRUE(write(here, "A", "a"));
  ASSERT_TRUE(write(here, "B", "b"));
  // A taken name and a missing source both give kNone, and what stood at the name is untouched.
  EXPECT_EQ(platform::make_backup(here, "A", here, "B"), Backup::kNone);
  EXPECT_EQ(read("B"), "b");
  EXPECT_EQ(platform::make_backup(here, "missing", here, "C"), Backup::kNone);
  const Backup made = platform::make_backup(here, "A", here, "C");
  ASSERT_NE(made, Backup::kNone);
  EXPECT_EQ(read("C"), "a");
  EXPECT_EQ(made, Backup::kLinked) << "these file systems have links";
  EXPECT_EQ(read("A"), "a") << "a link keeps the file at its name";
  // The undo is told which kind of backup was made. For a link it removes the second name and
  // leaves the first.
  platform::undo_backup(made, here, "A", here, "C");
  EXPECT_EQ(read("A"), "a");
  EXPECT_FALSE(platform::exists_in(here, "C"));
  // Where none was wanted, there is no folder for one either.
  platform::undo_backup(Backup::kNone, here, "A", nullptr, "");
  EXPECT_EQ(read("A"), "a");
}

TEST_F(FileContract, ADraftTakesItsStampAndItsModelsMode) {
  ASSERT_TRUE(write(here, "MODEL", "m"));
  // Octal 4751 is set-user-ID plus 751, so the check at the end also catches a copy that carries
  // only the nine ordinary permission bits.
  file_contract::set_permission_bits("MODEL", 04751);
  FILE* model = nullptr;
  ASSERT_EQ(open(here, "MODEL", &model), Found::kRegularFile);
  platform::Draft* draft = platform::start_draft(here, "A");
  ASSERT_NE(draft, nullptr);
  fputs("a", platform::draft_stream(draft));
  // Stamped while the text may still be buffered. The settling that follows must not move the
  // time, which is checked once the file is in place.
  EXPECT_TRUE(platform::stamp_draft(draft, 946684800));
  platform::give_draft_attributes(draft, model);
  EXPECT_TRUE(platform::settle_draft(draft));
  EXPECT_TRUE(platform::put_draft_in_place(draft));
  platform::discard_draft(draft);
  fclose(model);
  EXPECT_EQ(file_contract::last_write_time("A"), 946684800);
  EXPECT_EQ(file_contract::permission_bits("A"), 04751u);
}

// Reads at a position: any stretch, as much as the file holds; its size as
// it is now, also after it was cut short.
TEST_F(FileContract, ReadsAtAPositionStopAtTheEnd) {
  ASSERT_TRUE(write(here, "A", "0123456789"));
  FILE* f = nullptr;
  ASSERT_EQ(open(here, "A", &f), Found::kRegularFile);
  uint64_t size = 0;
  ASSERT_TRUE(platform::file_size(f, &size));
  EXPECT_EQ(size, 10u);
  char bytes[8] = {};
  // The count comes before the position: three bytes from offset 6 are "678". Below, eight from
  // offset 7 give only three, since 10 - 7 = 3.
  EXPECT_EQ(platform::read_at(f, bytes, 3, 6), 3u);
  EXPECT_EQ(std::string(bytes, 3), "678");
  EXPECT_EQ(platform::read_at(f, bytes, 8, 7), 3u) << "up to the end";
  EXPECT_EQ(std::string(bytes, 3), "789");
  EXPECT_EQ(platform::read_at(f, bytes, 8, 100), 0u) << "beyond it";
  EXPECT_EQ(platform::read_at(f, bytes, 2, 0), 2u);
  EXPECT_EQ(std::string(bytes, 2), "01");

  file_contract::cut_short("A", 4);
  // Asked through the stream opened before the cut, so a size remembered from the first call would
  // show as 10.
  ASSERT_TRUE(platform::file_size(f, &size));
  EXPECT_EQ(size, 4u);
  EXPECT_EQ(platform::read_at(f, bytes, 8, 2), 2u);
  fclose(f);
}

TEST_F(FileContract, AViewShowsTheWholeFileAndLeavesTheStreamAlone) {
  const std::string bytes = "0123456789";
  ASSERT_TRUE(write(here, "A", bytes));
  ASSERT_TRUE(write(here, "EMPTY", ""));
  FILE* f = nullptr;
  ASSERT_EQ(open(here, "A", &f), Found::kRegularFile);
  // Moved off the start so that a mapping which shifts or rewinds the stream would be noticed.
  ASSERT_EQ(fseek(f, 3, SEEK_SET), 0);
  platform::FileView view;
  ASSERT_TRUE(platform::map_file(f, &view));
  EXPECT_EQ(getc(f), '3') << "the stream stays where it was";
  fclose(f);
  ASSERT_EQ(view.size, bytes.size());
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(view.bytes), view.size), bytes) << "and outlives it";
  platform::unmap_file(&view);
  EXPECT_EQ(view.size, 0u);

  ASSERT_EQ(open(here, "EMPTY", &f), Found::kRegularFile);
  ASSERT_TRUE(platform::map_file(f, &view));
  EXPECT_EQ(view.size, 0u);
  EXPECT_NE(view.bytes, nullptr) << "an empty view still points somewhere";
  platform::unmap_file(&view);
  fclose(f);
}

// What a guarded read of a mapped file does when another program cuts the
// file short under it: the work ends and its caller hears of it, with no
// crash; work that stays within the file is not disturbed, before or after.
struct ReadAfterCut {
  // Borrowed. Its size is fixed at mapping, so after a cut it can reach beyond what the file still
  // holds.
  const platform::FileView* view;
  uint64_t cut_to;  // UINT64_MAX: no cut
  uint8_t last = 0;
};

void read_last_byte(void* context) {
  auto* work = static_cast<ReadAfterCut*>(context);
  // The cut happens inside the guarded work, after mapping and just before the read, so the read
  // itself meets the lost page.
  if (work->cut_to != UINT64_MAX) file_contract::cut_short("A", work->cut_to);
  work->last = work->view->bytes[work->view->size - 1];
}

TEST_F(FileContract, GuardedWorkEndsWhenItsMappedFileIsCutShort) {
  platform::FileView view;
  ASSERT_NO_FATAL_FAILURE(map_x_file_ending_in_z(&view));

  ReadAfterCut whole{&view, UINT64_MAX};
  EXPECT_TRUE(platform::run_guarded(read_last_byte, &whole));
  EXPECT_EQ(whole.last, 'z');

  ReadAfterCut cut{&view, 100};
  EXPECT_FALSE(platform::run_guarded(read_last_byte, &cut));
  EXPECT_EQ(view.bytes[0], 'x') << "what the file still holds stays readable";

  // A narrower look at the same mapping, whose last byte is index 99, an 'x'. It owns nothing, so
  // only the full view is unmapped.
  const platform::FileView what_is_left{view.bytes, 100};
  ReadAfterCut again{&what_is_left, UINT64_MAX};
  EXPECT_TRUE(platform::run_guarded(read_last_byte, &again)) << "the guard works again after a lost page";
  EXPECT_EQ(again.last, 'x');
  platform::unmap_file(&view);
}

// Two pieces of work side by side (on two threads where the platform has
// them) each run to their end, each on its own context.
TEST_F(FileContract, WorkSideBySideRunsBoth) {
  platform::FileView view;
  ASSERT_NO_FATAL_FAILURE(map_x_file_ending_in_z(&view));
  const platform::FileView what_is_left{view.bytes, 100};
  ReadAfterCut first{&view, UINT64_MAX}, second{&what_is_left, UINT64_MAX};
  // The results are read straight after the call, so it must return only when both pieces are
  // done. The different last bytes, 'z' and 'x', show that neither ran on the other's context.
  platform::run_side_by_side(read_last_byte, &first, &second);
  EXPECT_EQ(first.last, 'z');
  EXPECT_EQ(second.last, 'x');
  platform::unmap_file(&view);
}

TEST_F(FileContract, MemoryIsUsableAndReleased) {
  char* memory = static_cast<char*>(platform::allocate_memory(4096));
  ASSERT_NE(memory, nullptr);
  // Touches both ends, so that the whole size asked for has to be usable.
  memory[0] = memory[4095] = 'x';
  platform::release_memory(memory);
  // Releasing null must do nothing, so callers need no check of their own.
  platform::release_memory(nullptr);
}

}  // namespace
