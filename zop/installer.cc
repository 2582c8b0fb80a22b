// ModulePatcher::install: one module, from its header to the verified NEW
// file. All or nothing: NEW is written without a name in the NEW name's
// folder, flushed, stamped, checked and given its attributes, and only then
// takes the NEW name in one step; a backup is a second link to the file it
// keeps, made just before. A module that fails leaves every name as it was.
//
// The reads of a large file run beside one another on two threads: NEW is
// rebuilt from OLD while OLD is summed, and summed itself as its bytes reach
// the draft. Nothing of the rebuild shows until OLD is found right.
#include <cstdio>

#include "console/console.h"
#include "platform/files.h"
#include "zop/archive_reader.h"
#include "zop/backup_name.h"
#include "zop/bounded_copy.h"
#include "zop/crc32.h"
#include "zop/module_patcher.h"
#include "zop/name_compare.h"
#include "zop/time_stamp.h"

namespace zop {

namespace {

constexpr size_t kOutputBufferSize = 4096;

// A file the install reads: its stream, its CRC-32 once summed, and for
// OLD its bytes mapped for decoding. `mapped` is false where it cannot be
// mapped: the decoder then finds it empty.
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

// What one install call holds: released on every way out, in this order
// (the draft's stream uses `buffer` until it is closed), and earlier where
// the steps are done with the archive.
class InstallResources {
 public:
  explicit InstallResources(uint8_t*& buffer) : buffer(buffer) {}
  InstallResources(const InstallResources&) = delete;
  InstallResources& operator=(const InstallResources&) = delete;
  ~InstallResources() {
    close_archive();
    if (written) fclose(written);
    if (old_file != &at_new_name) old_file->close();
    at_new_name.close();
    platform::discard_draft(draft);
    platform::close_folder(new_folder);
    platform::close_folder(old_folder);
    platform::release_memory(buffer);
    buffer = nullptr;
  }

  void close_archive() {
    if (archive) fclose(archive);
    archive = nullptr;
  }

  FILE* archive = nullptr;
  platform::Folder* new_folder = nullptr;  // holds the NEW name
  platform::Folder* old_folder = nullptr;  // holds the OLD name and its backups
  ReadFile at_new_name;                    // the file that stood at the NEW name
  ReadFile separate_old;                   // OLD where it is not that file
  ReadFile* old_file = &separate_old;      // OLD: the one or the other
  platform::Draft* draft = nullptr;
  FILE* written = nullptr;  // the draft, read back
  uint8_t*& buffer;  // the patcher's output_buffer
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

const char* last_part(const char* path) {
  const char* part = path;
  for (const char* p = path; *p; ++p)
    if (platform::parts_path(*p)) part = p + 1;
  return part;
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

// The checks that choose OLD, from the CRC-32 of the file at the NEW name to
// the last refusal before NEW is rebuilt, with every line they show: first
// those that find OLD, then OLD's own.
struct OldChoice {
  const ModuleHeader& header;
  const char* comment;
  char* old_path;
  const char* new_path;
  InstallResources& held;
  PlannedBackup backup;
  bool located = false;

  // The checks still to be made.
  PatchResult choose() {
    const PatchResult found = located ? kPatchOk : locate();
    return found != kPatchOk ? found : verify();
  }

  PatchResult locate() {
    const bool stands_at_new_name = held.at_new_name.stream;
    const uint32_t at_new_name = stands_at_new_name ? held.at_new_name.crc32() : 0;
    if (stands_at_new_name && at_new_name == header.new_crc) return kAlreadyPatched;
    if (comment[0]) {
      console_show_lines(comment);
      console_write("\r\n");
    }

    const bool in_place = same_name(old_path, new_path);
    const bool new_name_holds_old = stands_at_new_name && at_new_name == header.old_crc;
    // In place, a file that is known by its CRC-32 not to be OLD is refused
    // before anything is touched.
    if (in_place && stands_at_new_name && !new_name_holds_old) return kIncorrectOldFile;

    held.old_folder = platform::open_folder_of(old_path);
    if (in_place || new_name_holds_old) {
      // The file at the NEW name is OLD: kept under the backup name formed
      // from the OLD name, and read as OLD from there on.
      if (!plan_backup(old_path, held.old_folder, new_path, &backup)) {
        if (backup.wanted) copy_bounded(old_path, backup.name, kNameCapacity);
        return kCannotOpenOldFile;
      }
      copy_bounded(old_path, backup.name, kNameCapacity);
      if (!stands_at_new_name || !held.old_folder) return kCannotOpenOldFile;  // nothing to move, or nowhere
      held.old_file = &held.at_new_name;
    } else {
      if (stands_at_new_name) {
        // Neither OLD nor NEW: another file, kept under the backup name
        // formed from its own name rather than overwritten.
        if (!plan_backup(new_path, held.new_folder, new_path, &backup)) return kCannotCreateNewFile;
      }
      if (!held.old_folder || !platform::exists_in(held.old_folder, last_part(old_path))) return kCannotOpenOldFile;
      if (platform::open_regular_file(held.old_folder, last_part(old_path), &held.separate_old.stream) !=
          platform::Found::kRegularFile)
        return kCannotOpenOldFile;
    }
    located = true;
    return kPatchOk;
  }

  PatchResult verify() {
    if (held.old_file->crc32() != header.old_crc) return kIncorrectOldFile;
    if (same_name(new_path, old_path)) return kOldIsNew;
    return kPatchOk;
  }
};

// One of two steps run side by side.
struct Step {
  void (*run)(void* context);
  void* context;
};

void run_step(void* step) {
  Step* s = static_cast<Step*>(step);
  s->run(s->context);
}

// NEW rebuilt on this thread while a second one makes the rest of the
// choice of OLD and then sums NEW behind the writer, as its bytes reach the
// draft. The rebuild never waits for the other step: where no second
// thread can be had, that step follows it.
struct Rebuilding {
  Rebuilding(ModulePatcher* patcher, InstallResources& held, OldChoice* choice)
      : patcher(patcher), held(held), old_file(held.old_file), choice(choice) {}
  Rebuilding(const Rebuilding&) = delete;
  Rebuilding& operator=(const Rebuilding&) = delete;

  ModulePatcher* patcher;
  InstallResources& held;
  ReadFile* old_file;  // taken before the choice, which may name it again
  OldChoice* choice;
  PatchResult chosen = kPatchOk;
  WrittenSoFar so_far;
  CheckGate gate;
  uint32_t new_sum = 0;
  Step rebuild{[](void* self) { static_cast<Rebuilding*>(self)->decode(); }, this};
  Step check{[](void* self) { static_cast<Rebuilding*>(self)->sum(); }, this};

  void decode() {
    patcher->decode_delta(old_file->view, old_file->stream, platform::draft_stream(held.draft), held.archive,
                          &so_far, &gate);
  }
  void sum() {
    chosen = choice->choose();
    gate.decide(chosen == kPatchOk);
    if (chosen == kPatchOk && held.written) new_sum = crc32_behind_writer(held.written, &so_far);
  }
};

}  // namespace

PatchResult ModulePatcher::install(const char* archive_path, char* old_path, char* new_path) {
  InstallResources held(output_buffer);
  auto end_with = [&](PatchResult code) {
    result = code;
    return code;
  };

  output_buffer = static_cast<uint8_t*>(platform::allocate_memory(kOutputBufferSize));
  if (!output_buffer) return end_with(kOutOfMemory);

  held.archive = platform::open_file(archive_path);
  if (!held.archive) return end_with(kCannotOpenArchive);
  read_module_header(held.archive, module_offset, &header);
  if (!magic_is_exact(header)) return end_with(kInvalidArchive);
  if (!version_is_supported(header)) return end_with(kVersionMismatch);
  if (header.password_crc == 0) password[0] = '\0';
  if (crc32_of_string(password) != header.password_crc) return end_with(kWrongPassword);

  read_module_texts(held.archive, header, ModuleTexts{producer, old_name, new_name, comment});
  if (producer[0]) say("ZOP file produced by: ", producer);
  if (!new_path[0]) copy_bounded(new_path, new_name, kNameCapacity);
  if (!old_path[0]) copy_bounded(old_path, old_name, kNameCapacity);
  if (announce) say("Patching ", new_path, "...");

  // Only a regular file at the NEW name is read: a FIFO there would hang the
  // install, a device could be driven by opening it, and neither is ever
  // replaced. A name that cannot be read is not "a file whose CRC-32 is 0":
  // an empty NEW file must still be installable where none stands.
  held.new_folder = platform::open_folder_of(new_path);
  platform::Found found = platform::Found::kNothing;
  if (held.new_folder)
    found = platform::open_regular_file(held.new_folder, last_part(new_path), &held.at_new_name.stream);
  if (found == platform::Found::kSomethingElse) return end_with(kCannotCreateNewFile);

  // NEW is rebuilt from OLD while OLD is summed. In place, the file that
  // stands at the name is OLD or the module is refused, so the whole choice
  // is made beside the rebuild; elsewhere OLD is found first, and only its
  // own check is made beside.
  OldChoice choice{header, comment, old_path, new_path, held, {}};
  if (held.at_new_name.stream && same_name(old_path, new_path)) {
    held.old_file = &held.at_new_name;
  } else {
    const PatchResult found = choice.locate();
    if (found != kPatchOk) return end_with(found);
  }
  if (held.new_folder) held.draft = platform::start_draft(held.new_folder, last_part(new_path));
  if (!held.draft) {
    const PatchResult chosen = choice.choose();  // its refusals come first
    return end_with(chosen != kPatchOk ? chosen : kCannotCreateNewFile);
  }
  setvbuf(platform::draft_stream(held.draft), reinterpret_cast<char*>(output_buffer), _IOFBF, kOutputBufferSize);
  // Opened before a byte is written, NEW's second stream reads the bytes
  // back for its check while the rest is still being rebuilt.
  held.written = platform::read_draft(held.draft);
  held.old_file->open_view();
  Rebuilding rebuilding(this, held, &choice);
  platform::run_side_by_side(run_step, &rebuilding.rebuild, &rebuilding.check);
  held.close_archive();
  // Done with the bytes: a file that is mapped cannot be removed on every
  // system, and the file at the NEW name may have to be.
  held.old_file->close_view();
  if (rebuilding.chosen != kPatchOk) return end_with(rebuilding.chosen);
  if (!rebuilding.gate.shown) show_held_progress(&rebuilding.gate);

  int64_t instant = 0;
  if (stamp_instant(header.modify_time, &instant)) platform::stamp_draft(held.draft, instant);
  if (!held.written || rebuilding.new_sum != header.new_crc) return end_with(kNewFileCorrupted);
  // The NEW file succeeds the file that stood at its name, or else OLD.
  const bool stands_at_new_name = held.at_new_name.stream;
  platform::give_draft_attributes(held.draft, stands_at_new_name ? held.at_new_name.stream : held.old_file->stream);
  if (!platform::settle_draft(held.draft)) return end_with(kNewFileCorrupted);

  const PlannedBackup& backup = choice.backup;
  platform::Backup made = platform::Backup::kNone;
  if (backup.wanted) {
    made = platform::make_backup(held.new_folder, last_part(new_path), backup.folder, last_part(backup.name));
    if (made == platform::Backup::kNone) return end_with(kCannotOpenOldFile);
  }
  if (!platform::put_draft_in_place(held.draft)) {
    platform::undo_backup(made, held.new_folder, last_part(new_path), backup.folder, last_part(backup.name));
    return end_with(kCannotCreateNewFile);
  }
  return kPatchOk;
}

}  // namespace zop
