// The working object of one module: what the module loop hands the installer,
// the module's texts once read, and the progress sink the decoder reports to.
// The module loop builds a fresh one for every module; it owns nothing
// between two modules.
#pragma once

#include <cstdint>
#include <cstdio>

#include "platform/patch/files.h"
#include "zop/archive_format.h"
#include "zop/patch_result.h"

namespace zop {

class ModulePatcher {
 public:
  ModulePatcher();

  // The meter of the rebuild, shown by the installer as the rebuild tells
  // it (zop/rebuild_channel.h): the console meter (console/progress_meter.h).
  virtual void start();
  virtual void tick();
  virtual void finish();

  // Keeps at most kPasswordCapacity - 1 characters.
  void set_password(const char* text);
  void set_module_offset(uint32_t offset) { module_offset = offset; }
  void set_announce(uint16_t flag) { announce = flag; }
  void set_ticks(uint16_t count) { ticks = count; }

  // Reads the module's header and texts for a listing: 1 when read, 0 when
  // the archive cannot be opened, -1 for a wrong magic (letter case aside),
  // -2 for a wrong version. Checks no password and no CRC-32.
  int16_t read_module_info(const char* archive_path);
  const char* get_old_name() const { return old_name; }
  const char* get_new_name() const { return new_name; }
  uint16_t is_protected() const { return password_protected; }

  // Installs the module (see installer.cc). `old_path` and `new_path` are
  // buffers of kNameCapacity bytes; empty means "the name in the header".
  // On return they hold the names that were used, `old_path` the backup
  // name once the file was moved; they are filled as soon as the module's
  // texts are read, before its password is checked. Returns 0, or the
  // failure also kept in `result`.
  PatchResult install(const char* archive_path, char* old_path, char* new_path);
  const char* result_message() const { return patch_result_message(result); }

  uint8_t* output_buffer;
  uint16_t result;
  char old_name[kNameCapacity];
  char new_name[kNameCapacity];
  char producer[kNameCapacity];
  char comment[kCommentCapacity];
  char password[kPasswordCapacity];
  uint32_t ticks;
  uint32_t module_offset;
  uint16_t announce;
  uint16_t password_protected;
  ModuleHeader header;  // of the module being installed, as install() read it
};

}  // namespace zop
