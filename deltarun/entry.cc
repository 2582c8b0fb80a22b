#include "deltarun/entry.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "console/console.h"
#include "deltarun/options.h"
#include "deltarun/run_status.h"
#include "platform/decimal.h"
#include "platform/patch/files.h"
#include "platform/process.h"
#include "zop/bounded_copy.h"
#include "zop/module_patcher.h"

namespace deltarun {

namespace {

constexpr size_t kPathCapacity = 4096;

void write_lines(const char* const* lines, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    console_write(lines[i]);
    console_write("\r\n");
  }
}

void show_banner() {
  console_write("\r\nZOP SPU V");
  console_write(zop::kFormatVersion);
  console_write(" - ZOP Self Patch Utility (");
  console_write(platform::platform_name());
  console_write(")\r\n");
  fflush(stdout);
}

void show_usage() {
  static const char* const kUsage[] = {
      "",
      "Usage:",
      "This program is an auto-installing patch, just type the",
      "name of this file to install the patches it contains.",
      "Use -V switch to view contents of this archive.",
      "Use -P<pwd> to install password protected modules.",
  };
  write_lines(kUsage, sizeof kUsage / sizeof kUsage[0]);
  fflush(stdout);
  fflush(stdout);
}

// Reads the trailer: the module count, or 0 when it is rejected.
unsigned read_trailer(FILE* archive, zop::ArchiveTrailer* trailer) {
  uint8_t raw[zop::kTrailerSize] = {};
  if (fseek(archive, -static_cast<long>(zop::kTrailerSize), SEEK_END) != 0 ||
      fread(raw, 1, sizeof raw, archive) != sizeof raw)
    return 0;
  zop::decode_trailer(raw, trailer);
  return zop::trailer_module_count(trailer->count_word);
}

// The patcher of the module being worked on, built afresh in this storage
// for each module.
alignas(zop::ModulePatcher) unsigned char patcher_storage[sizeof(zop::ModulePatcher)];

zop::ModulePatcher* fresh_patcher(const Options& options, uint32_t module_offset) {
  zop::ModulePatcher* patcher = new (patcher_storage) zop::ModulePatcher();
  patcher->set_password(options.password);
  patcher->set_module_offset(module_offset);
  patcher->set_announce(1);
  return patcher;
}

void list_module(zop::ModulePatcher* patcher, const char* archive_path, unsigned number) {
  patcher->read_module_info(archive_path);
  // Two digits: the hundreds of a module's number are not shown.
  char heading[] = "#00-";
  platform::write_decimal(number % 100, heading + 1, 2);
  console_write(heading);
  console_show(patcher->get_old_name());
  console_write("=>");
  console_show(patcher->get_new_name());
  console_write(" ");
  if (patcher->is_protected()) console_write("*PWD*");
  console_write("\r\n");
  fflush(stdout);
}

// Installs one module; its code (0 when installed), its NEW name in `new_path`.
int install_module(zop::ModulePatcher* patcher, const char* archive_path, unsigned number, unsigned count,
                   char* new_path) {
  char n[platform::kMaxDecimalDigits + 1], of[platform::kMaxDecimalDigits + 1];
  *platform::write_decimal(number, n) = '\0';
  *platform::write_decimal(count, of) = '\0';
  console_write("\r\nModule #");
  console_write(n);
  console_write(" of ");
  console_write(of);
  console_write("\r\n");
  fflush(stdout);
  char old_path[zop::kNameCapacity] = {};
  new_path[0] = '\0';
  // The names are read, and reported, before the password is checked: a
  // module that fails on it still names a file, which the run's status
  // must account for.
  const int code = patcher->install(archive_path, old_path, new_path);
  if (code == 0) return code;
  console_write(patcher->result_message());
  console_write("\r\n");
  fflush(stdout);
  return code;
}

}  // namespace

int run(int argc, const char* const* argv) {
  platform::fail_writes_instead_of_stopping();
  console_open();
  show_banner();
  Options options;
  switch (parse_options(argc, argv, &options)) {
    case Action::kHelp:
      show_usage();
      return kExitListedOrHelped;
    case Action::kReject:
      show_usage();
      return kExitBadArgument;
    case Action::kInstall:
    case Action::kList:
      break;
  }

  static char archive_path[kPathCapacity];
  FILE* archive = platform::own_executable_path(archive_path, sizeof archive_path) ? platform::open_file(archive_path)
                                                                                   : nullptr;
  if (!archive) {
    console_write("Can't open ");
    console_show(archive_path);
    console_write(" !\r\n");
    return kExitBadArchive;
  }
  zop::ArchiveTrailer trailer;
  const unsigned count = read_trailer(archive, &trailer);
  fclose(archive);
  if (count == 0) {
    console_write("Internal error: file corrupted!\r\n");
    return kExitBadArchive;
  }

  if (options.list) {
    for (unsigned i = 0; i < count; ++i)
      list_module(fresh_patcher(options, trailer.module_offsets[i]), archive_path, i + 1);
    return kExitListedOrHelped;
  }

  // A stop asked for while a module is installed comes after that module:
  // a module ends installed or as it was, never half-way.
  platform::defer_interruptions();
  if (!platform::wait_for_folder()) return kExitInterrupted + platform::interruption();
  static RunStatus run_status;
  start_run_status(&run_status);
  for (unsigned i = 0; i < count; ++i) {
    if (platform::interruption()) return kExitInterrupted + platform::interruption();
    char new_path[zop::kNameCapacity];
    const int code = install_module(fresh_patcher(options, trailer.module_offsets[i]), archive_path, i + 1, count,
                                    new_path);
    record_module(&run_status, new_path, code);
  }
  if (platform::interruption()) return kExitInterrupted + platform::interruption();
  return run_exit_status(run_status);
}

}  // namespace deltarun
