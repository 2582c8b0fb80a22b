/*
 * Gives a module's working object its defaults, passes progress on to the console meter, and reads
 * a module's header and texts for a listing. The module offset must be set before that read, since
 * it tells where in the archive the header lies. The texts are filled only after magic and version
 * have passed.
 */
#include "zop/module_patcher.h"

#include <cstring>

#include "console/progress_meter.h"
#include "platform/patch/files.h"
#include "zop/archive_reader.h"
#include "zop/bounded_copy.h"

namespace zop {

namespace {

constexpr uint32_t kDefaultTicks = 10;

}  // namespace

ModulePatcher::ModulePatcher()
    : output_buffer(nullptr),
      result(kPatchOk),
      old_name(),
      new_name(),
      producer(),
      comment(),
      password(),
      ticks(kDefaultTicks),
      module_offset(0),
      announce(0),
      password_protected(0),
      header() {}

void ModulePatcher::set_password(const char* text) {
  copy_bounded(password, text, kPasswordCapacity);
}

// The patch program's progress sink is the console meter.
void ModulePatcher::start() { progress_meter_start(); }
void ModulePatcher::tick() { progress_meter_tick(); }
void ModulePatcher::finish() { progress_meter_finish(); }

int16_t ModulePatcher::read_module_info(const char* archive_path) {
  FILE* archive = platform::open_file(archive_path);
  if (!archive) return 0;
  ModuleHeader info;
  read_module_header(archive, module_offset, &info);
  int16_t outcome = 1;
  // The magic goes first: where both are wrong, the answer is -1.
  if (!magic_ignoring_case(info)) {
    outcome = -1;
  } else if (!version_is_supported(info)) {
    outcome = -2;
  } else {
    read_module_texts(archive, info, ModuleTexts{producer, old_name, new_name, comment});
    // A stored CRC of 0 counts as no password.
    password_protected = info.password_crc != 0;
  }
  fclose(archive);
  return outcome;
}

}  // namespace zop
