// ModulePatcher::install: one module, from its header to the verified NEW file.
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

// The streams and buffer of one install call: released on every way out,
// and earlier where the steps close the streams before their end.
class InstallResources {
 public:
  explicit InstallResources(uint8_t*& buffer) : buffer(buffer) {}
  InstallResources(const InstallResources&) = delete;
  InstallResources& operator=(const InstallResources&) = delete;
  ~InstallResources() { release(); }

  // The order matters: NEW uses `buffer` until it is closed.
  void release() {
    if (archive) fclose(archive);
    if (old_file) fclose(old_file);
    if (new_file) fclose(new_file);
    platform::release_memory(buffer);
    archive = old_file = new_file = nullptr;
    buffer = nullptr;
  }

  FILE* archive = nullptr;
  FILE* old_file = nullptr;
  FILE* new_file = nullptr;
  uint8_t*& buffer;  // the patcher's output_buffer
};

void say(const char* a, const char* b = "", const char* c = "", const char* d = "") {
  console_write(a);
  console_write(b);
  console_write(c);
  console_write(d);
  console_write("\r\n");
}

}  // namespace

PatchResult ModulePatcher::install(const char* archive_path, char* old_path, char* new_path) {
  InstallResources held(output_buffer);
  auto end_with = [&](PatchResult code) {
    result = code;
    return code;
  };

  output_buffer = static_cast<uint8_t*>(platform::allocate_memory(kOutputBufferSize));
  if (!output_buffer) return end_with(kOutOfMemory);

  held.archive = platform::open_file(archive_path, "rb");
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

  // A file that cannot be read at the NEW name is not "a file whose CRC-32
  // is 0": an empty NEW file must still be installable where none stands.
  uint32_t at_new_name = 0;
  const bool new_name_readable = crc32_of_file(new_path, &at_new_name);
  if (new_name_readable && at_new_name == header.new_crc) return end_with(kAlreadyPatched);
  if (comment[0]) say(comment);

  if (same_name(old_path, new_path) || (new_name_readable && at_new_name == header.old_crc)) {
    if (form_backup_name(old_path, kNameCapacity, platform::path_exists) == BackupName::kTooLong)
      return end_with(kCannotOpenOldFile);
    say("Renaming: ", new_path, " to ", old_path);
    if (!platform::move_without_replacing(new_path, old_path)) return end_with(kCannotOpenOldFile);
  }

  if (!platform::path_exists(old_path)) return end_with(kCannotOpenOldFile);
  uint32_t old_crc = 0;
  crc32_of_file(old_path, &old_crc);
  if (old_crc != header.old_crc) return end_with(kIncorrectOldFile);
  held.old_file = platform::open_file(old_path, "rb");
  if (!held.old_file) return end_with(kCannotOpenOldFile);
  if (same_name(new_path, old_path)) return end_with(kOldIsNew);

  const bool new_file_is_fresh = !platform::path_exists(new_path);
  held.new_file = platform::open_file(new_path, "wb");
  if (!held.new_file) return end_with(kCannotCreateNewFile);
  setvbuf(held.new_file, reinterpret_cast<char*>(output_buffer), _IOFBF, kOutputBufferSize);

  decode_delta(held.old_file, held.new_file, held.archive);
  fflush(held.new_file);
  held.release();

  int64_t instant = 0;
  if (stamp_instant(header.modify_time, &instant)) platform::set_last_write_time(new_path, instant);

  uint32_t written_crc = 0;
  if (!crc32_of_file(new_path, &written_crc) || written_crc != header.new_crc) return end_with(kNewFileCorrupted);
  // A file made by this run is the OLD program's successor: it keeps running.
  if (new_file_is_fresh) platform::copy_permission_bits(old_path, new_path);
  return kPatchOk;
}

}  // namespace zop
