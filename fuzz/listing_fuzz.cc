// Any bytes taken as a patch and listed as -V lists it: the trailer at the
// end, then each module's header and texts read from the offset the trailer
// gives, and a line for each on the console.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "console/console.h"
#include "fuzz/memory_console.h"
#include "platform/patch/files.h"
#include "tests/support/memory_files.h"
#include "zop/archive_format.h"
#include "zop/module_patcher.h"

namespace {

// The module count as the patch program reads it from its own file.
unsigned read_trailer(const char* path, zop::ArchiveTrailer* trailer) {
  FILE* archive = platform::open_file(path);
  if (!archive) return 0;
  uint8_t raw[zop::kTrailerSize] = {};
  const bool whole = fseek(archive, -static_cast<long>(zop::kTrailerSize), SEEK_END) == 0 &&
                     fread(raw, 1, sizeof raw, archive) == sizeof raw;
  fclose(archive);
  if (!whole) return 0;
  zop::decode_trailer(raw, trailer);
  return zop::trailer_module_count(trailer->count_word);
}

// A text the listing shows must end inside its buffer.
void check_ends(const char* text, size_t capacity) {
  if (strnlen(text, capacity) >= capacity) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::fresh_memory_console();
  memory_files::reset();
  memory_files::put("patch", std::string(reinterpret_cast<const char*>(data), size));

  zop::ArchiveTrailer trailer;
  const unsigned count = read_trailer("patch", &trailer);
  if (count > zop::kMaxModules) abort();
  for (unsigned i = 0; i < count; ++i) {
    zop::ModulePatcher patcher;
    patcher.set_module_offset(trailer.module_offsets[i]);
    patcher.set_announce(1);
    const int16_t outcome = patcher.read_module_info("patch");
    if (outcome < -2 || outcome > 1) abort();
    check_ends(patcher.get_old_name(), zop::kNameCapacity);
    check_ends(patcher.get_new_name(), zop::kNameCapacity);
    check_ends(patcher.producer, zop::kNameCapacity);
    check_ends(patcher.comment, zop::kCommentCapacity);
    console_write("#00-");
    console_show(patcher.get_old_name());
    console_write("=>");
    console_show(patcher.get_new_name());
    console_write(patcher.is_protected() ? " *PWD*\r\n" : " \r\n");
  }
  if (memory_files::open_streams() != 0) abort();
  return 0;
}
