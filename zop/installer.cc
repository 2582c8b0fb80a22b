// ModulePatcher::install: one module, from its header to the verified NEW
// file, as a list of steps on the calling thread. All or nothing: NEW is
// written without a name in the NEW name's folder, flushed, stamped, checked
// and given its attributes, and only then takes the NEW name in one step; a
// backup is a second link to the file it keeps (or a copy), made just
// before. A module that fails leaves every name as it was.
//
// One piece of work runs beside the list: NEW is rebuilt on a second thread
// (zop/rebuild.h) as soon as OLD is open, while the list goes on summing OLD
// and making its checks. Nothing of the rebuild shows until OLD is found
// right; then the list sums NEW behind the rebuild and shows its meter.
#include <cstdio>

#include "console/console.h"
#include "platform/patch/files.h"
#include "zop/archive_reader.h"
#include "zop/backup_name.h"
#include "zop/bounded_copy.h"
#include "zop/crc32.h"
#include "zop/module_patcher.h"
#include "zop/name_compare.h"
#include "zop/path_parts.h"
#include "zop/rebuild.h"
#include "zop/time_stamp.h"

namespace zop {

namespace {

constexpr size_t kOutputBufferSize = 4096;

// A file the install reads: its stream, its CRC-32 once summed, and for
// OLD its bytes mapped for the rebuild. `mapped` is false where it cannot be
// mapped: the rebuild then finds it empty.
struct ReadFile {
  FILE* stream = nullptr;
  platform::FileView view{nullptr, 0};
  bool mapped = false;
  bool summed = false;
  uint32_t sum = 0;

  void open_view() { mapped = platform::map_file(stream, &view); }
  void close_view() {
    if (mapped) platform::unmap_file(&view);
    mapped = false;
  }
  void close() {
    close_view();
    if (stream) fclose(stream);
    stream = nullptr;
  }
  // In place, the file at the NEW name is OLD: one sum serves both checks.
  uint32_t crc32() {
    if (!summed) sum = crc32_of_stream(stream);
    summed = true;
    return sum;
  }
};

// A name where the install takes it: the folder that holds it, opened once,
// and its last part there.
struct PlacedName {
  platform::Folder* folder = nullptr;
  const char* name = "";
};

// What one install call holds: released on every way out, the rebuild
// first (it writes the draft and reads OLD), and earlier where the steps
// are done with it.
class InstallResources {
 public:
  explicit InstallResources(uint8_t*& buffer) : buffer(buffer) {}
  InstallResources(const InstallResources&) = delete;
  InstallResources& operator=(const InstallResources&) = delete;
  ~InstallResources() {
    if (rebuilding) rebuild.join();
    close_archive();
    if (written) fclose(written);
    if (old_file != &at_new_name) old_file->close();
    at_new_name.close();
    platform::discard_draft(draft);
    if (old_place.folder != new_place.folder) platform::close_folder(old_place.folder);
    platform::close_folder(new_place.folder);
    platform::release_memory(buffer);
    buffer = nullptr;
  }

  void close_archive() {
    if (archive) fclose(archive);
    archive = nullptr;
  }

  FILE* archive = nullptr;
  PlacedName new_place;           // the NEW name
  PlacedName old_place;           // the OLD name, and where its backups go
  ReadFile at_new_name;           // the file that stood at the NEW name
  bool link_at_new_name = false;  // a symbolic link stood there, never read
  ReadFile separate_old;          // OLD where it is not that file
  ReadFile* old_file = &separate_old;
  platform::Draft* draft = nullptr;
  FILE* written = nullptr;  // the draft, read back
  Rebuild rebuild;
  bool rebuilding = false;  // started, not yet joined
  uint8_t*& buffer;         // the patcher's output_buffer
};

// A backup that is decided early and made late: its "Renaming" line is
// shown where the decision falls, the link just before NEW takes its name.
struct PlannedBackup {
  bool wanted = false;
  platform::Folder* folder = nullptr;  // where the backup name lies
  char name[kNameCapacity] = {};       // the backup name, a path like the others
};

// A line of the program's own words around texts from the archive (names,
// the producer), which are shown as they are.
void say(const char* words, const char* text = "", const char* more_words = "", const char* more_text = "") {
  console_write(words);
  console_show(text);
  console_write(more_words);
  console_show(more_text);
  console_write("\r\n");
}

// A folder that cannot be opened holds nothing.
bool exists_in_folder(const void* folder, const char* path) {
  return folder && platform::exists_in(static_cast<platform::Folder*>(const_cast<void*>(folder)), last_part(path));
}

// Forms the backup name of `path` in `backup`, in `folder`, and shows the
// "Renaming" line. False when no name is free (the line names the last
// candidate) or none fits.
bool plan_backup(const char* path, platform::Folder* folder, const char* new_path, PlannedBackup* backup) {
  copy_bounded(backup->name, path, kNameCapacity);
  const BackupName formed = form_backup_name(backup->name, kNameCapacity, exists_in_folder, folder);
  if (formed == BackupName::kTooLong) return false;
  say("Renaming: ", new_path, " to ", backup->name);
  backup->wanted = true;
  backup->folder = folder;
  return formed == BackupName::kFree;
}

// The meter as far as the rebuild has told it, shown on this thread.
struct MeterShown {
  ModulePatcher* patcher;
  const RebuildChannel* channel;
  bool started = false;
  bool finished = false;
  uint32_t ticks = 0;

  static void catch_up(void* self) { static_cast<MeterShown*>(self)->show(); }
  void show() {
    const uint32_t meter = __atomic_load_n(&channel->meter, __ATOMIC_ACQUIRE);
    const uint32_t told = __atomic_load_n(&channel->ticks, __ATOMIC_ACQUIRE);
    if (!started && (meter & RebuildChannel::kMeterStarted)) {
      started = true;
      patcher->start();
    }
    for (; ticks < told; ++ticks) patcher->tick();
    if (!finished && (meter & RebuildChannel::kMeterFinished)) {
      finished = true;
      patcher->finish();
    }
  }
};

}  // namespace

PatchResult ModulePatcher::install(const char* archive_path, char* old_path, char* new_path) {
  InstallResources held(output_buffer);
  auto end_with = [&](PatchResult code) {
    result = code;
    return code;
  };

  // The module's header, its texts and the names it is installed under.
  output_buffer = static_cast<uint8_t*>(platform::allocate_memory(kOutputBufferSize));
  if (!output_buffer) return end_with(kOutOfMemory);
  held.archive = platform::open_file(archive_path);
  if (!held.archive) return end_with(kCannotOpenArchive);
  read_module_header(held.archive, module_offset, &header);
  if (!magic_is_exact(header)) return end_with(kInvalidArchive);
  if (!version_is_supported(header)) return end_with(kVersionMismatch);
  read_module_texts(held.archive, header, ModuleTexts{producer, old_name, new_name, comment});
  if (!new_path[0]) copy_bounded(new_path, new_name, kNameCapacity);
  if (!old_path[0]) copy_bounded(old_path, old_name, kNameCapacity);
  if (header.password_crc == 0) password[0] = '\0';
  if (crc32_of_string(password) != header.password_crc) return end_with(kWrongPassword);
  if (producer[0]) say("ZOP file produced by: ", producer);
  if (announce) say("Patching ", new_path, "...");

  // The NEW name's folder, opened one part at a time through no link that
  // someone else could have planted. A name with no last part names no file.
  held.new_place.name = last_part(new_path);
  if (platform::open_folder_of(new_path, &held.new_place.folder) == platform::Opened::kPlantedLink ||
      !held.new_place.name[0])
    return end_with(kCannotCreateNewFile);
  // Only a regular file at the NEW name is read, and never through a link: a
  // FIFO there would hang the install, a device could be driven by opening
  // it, and neither is ever replaced; nor is a file that stands there but
  // cannot be read, as its contents would be lost. Where nothing stands, the
  // name is not "a file whose CRC-32 is 0": an empty NEW file must still be
  // installable there.
  platform::Found found = platform::Found::kNothing;
  if (held.new_place.folder)
    found = platform::open_regular_file(held.new_place.folder, held.new_place.name, platform::AtLink::kStop,
                                        &held.at_new_name.stream);
  if (found == platform::Found::kSomethingElse) return end_with(kCannotCreateNewFile);
  held.link_at_new_name = found == platform::Found::kLink;
  const bool read_at_new_name = held.at_new_name.stream;
  const bool stands_at_new_name = read_at_new_name || held.link_at_new_name;
  const bool in_place = same_name(old_path, new_path);

  // NEW is rebuilt from OLD beside the steps below, from the moment OLD is
  // open: in place, the file at the name is OLD or the module is refused, so
  // from here; elsewhere once OLD is found.
  PlannedBackup backup;
  auto start_rebuild = [&]() {
    held.draft = platform::start_draft(held.new_place.folder, held.new_place.name);
    if (!held.draft) return;
    setvbuf(platform::draft_stream(held.draft), reinterpret_cast<char*>(output_buffer), _IOFBF, kOutputBufferSize);
    // Opened before a byte is written, NEW's second stream reads the bytes
    // back for its check while the rest is still being rebuilt.
    held.written = platform::read_draft(held.draft);
    held.old_file->open_view();
    held.rebuild.prepare(*this, held.old_file->view, held.old_file->stream, held.archive,
                         platform::draft_stream(held.draft));
    held.rebuild.start();
    held.rebuilding = true;
  };
  const bool old_known_first = read_at_new_name && in_place && held.new_place.folder;
  if (old_known_first) {
    held.old_file = &held.at_new_name;
    start_rebuild();
  }

  // The checks that choose OLD, each with the line it shows, in order.
  auto choose_old = [&]() -> PatchResult {
    const uint32_t at_new_name = read_at_new_name ? held.at_new_name.crc32() : 0;
    if (read_at_new_name && at_new_name == header.new_crc) return kAlreadyPatched;
    if (comment[0]) {
      console_show_lines(comment);
      console_write("\r\n");
    }
    // A link at the NEW name is never read through: it stands there as a
    // file that is neither OLD nor NEW, and in place there is then no OLD.
    if (in_place && held.link_at_new_name) return kCannotOpenOldFile;
    const bool new_name_holds_old = read_at_new_name && at_new_name == header.old_crc;
    // In place, a file that is known by its CRC-32 not to be OLD is refused
    // before anything is touched.
    if (in_place && stands_at_new_name && !new_name_holds_old) return kIncorrectOldFile;

    if (in_place) {
      held.old_place = held.new_place;
    } else {
      held.old_place.name = last_part(old_path);
      if (platform::open_folder_of(old_path, &held.old_place.folder) == platform::Opened::kPlantedLink)
        return kCannotOpenOldFile;
    }
    if (in_place || new_name_holds_old) {
      // The file at the NEW name is OLD: kept under the backup name formed
      // from the OLD name, and read as OLD from there on.
      if (!plan_backup(old_path, held.old_place.folder, new_path, &backup)) {
        if (backup.wanted) copy_bounded(old_path, backup.name, kNameCapacity);
        return kCannotOpenOldFile;
      }
      copy_bounded(old_path, backup.name, kNameCapacity);
      if (!read_at_new_name || !held.old_place.folder) return kCannotOpenOldFile;  // nothing to move, or nowhere
      held.old_file = &held.at_new_name;
    } else {
      // Neither OLD nor NEW: another file, kept under the backup name formed
      // from its own name rather than overwritten.
      if (stands_at_new_name && !plan_backup(new_path, held.new_place.folder, new_path, &backup))
        return kCannotCreateNewFile;
      if (!held.old_place.folder ||
          platform::open_regular_file(held.old_place.folder, held.old_place.name, platform::AtLink::kFollowTrusted,
                                      &held.separate_old.stream) != platform::Found::kRegularFile)
        return kCannotOpenOldFile;
    }
    if (!old_known_first && held.new_place.folder) start_rebuild();
    if (held.old_file->crc32() != header.old_crc) return kIncorrectOldFile;
    if (same_name(new_path, old_path)) return kOldIsNew;
    return held.rebuilding ? kPatchOk : kCannotCreateNewFile;
  };
  const PatchResult chosen = choose_old();

  // The verdict lets the rebuild's output through, or ends it. NEW is then
  // summed behind the rebuild, as its bytes reach the draft, and the meter
  // shows what the rebuild has told.
  held.rebuild.channel.decide(chosen == kPatchOk);
  uint32_t new_sum = 0;
  if (chosen == kPatchOk && held.written) {
    MeterShown meter{this, &held.rebuild.channel};
    new_sum = crc32_behind_writer(held.written, &held.rebuild.channel.written, MeterShown::catch_up, &meter);
    held.rebuild.join();
    held.rebuilding = false;
    meter.show();
  }
  if (held.rebuilding) held.rebuild.join();
  held.rebuilding = false;
  held.close_archive();
  // Done with the bytes: a file that is mapped cannot be removed on every
  // system, and the file at the NEW name may have to be.
  held.old_file->close_view();
  if (chosen != kPatchOk) return end_with(chosen);

  // NEW stamped, checked, given its attributes and flushed; then the backup,
  // and NEW takes its name.
  int64_t instant = 0;
  if (stamp_instant(header.modify_time, &instant)) platform::stamp_draft(held.draft, instant);
  if (!held.written || new_sum != header.new_crc) return end_with(kNewFileCorrupted);
  // The NEW file succeeds the file that stood at its name, or else OLD.
  platform::give_draft_attributes(held.draft, read_at_new_name ? held.at_new_name.stream : held.old_file->stream);
  if (!platform::settle_draft(held.draft)) return end_with(kNewFileCorrupted);
  platform::Backup made = platform::Backup::kNone;
  if (backup.wanted) {
    made = platform::make_backup(held.new_place.folder, held.new_place.name, backup.folder, last_part(backup.name));
    if (made == platform::Backup::kNone) return end_with(kCannotOpenOldFile);
  }
  if (!platform::put_draft_in_place(held.draft)) {
    platform::undo_backup(made, held.new_place.folder, held.new_place.name, backup.folder, last_part(backup.name));
    return end_with(kCannotCreateNewFile);
  }
  return kPatchOk;
}

}  // namespace zop
