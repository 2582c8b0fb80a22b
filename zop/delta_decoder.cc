// decode_delta on the installer's three streams.
#include "platform/files.h"
#include "zop/copy_bytes.h"
#include "zop/crc32.h"
#include "zop/delta_decode.h"
#include "zop/module_patcher.h"
#include "zop/old_file_cache.h"

namespace zop {

namespace {

struct ArchiveLiterals {
  FILE* archive;
  size_t read(uint8_t* into, size_t n) { return fread(into, 1, n, archive); }
  int get() { return getc(archive); }
};

// Blocks are gathered and handed to the NEW stream in pieces larger than its
// buffer, which the stream writes out at once without copying them, and which
// cost far less than a stream call per block of a few bytes.
struct NewFileWriter {
  FILE* file;
  size_t used = 0;
  uint8_t staged[256 * 1024];

  void write(const uint8_t* from, size_t n) {
    if (used + n > sizeof staged) flush();
    copy_bytes(staged + used, from, n);
    used += n;
  }
  void flush() {
    fwrite(staged, 1, used, file);
    used = 0;
  }
};

struct PatcherProgress {
  ModulePatcher* patcher;
  void start() { patcher->start(); }
  void tick() { patcher->tick(); }
  void finish() { patcher->finish(); }
};

// Too large for the stack.
OldFileCache old_cache;
NewFileWriter new_writer;

// Bytes of the archive that lie behind the stream's position.
uint64_t bytes_left(FILE* stream) {
  const long here = ftell(stream);
  if (here < 0 || fseek(stream, 0, SEEK_END) != 0) return 0;
  const long end = ftell(stream);
  fseek(stream, here, SEEK_SET);
  return end > here ? static_cast<uint64_t>(end - here) : 0;
}

}  // namespace

void ModulePatcher::decode_delta(FILE* old_file, FILE* new_file, FILE* archive) {
  // The stream is loaded only as far as the archive reaches: what the header
  // claims beyond its end counts as used up, and no allocation is larger
  // than the file.
  const uint64_t available = bytes_left(archive);
  const uint32_t loadable = header.control_len < available ? header.control_len : static_cast<uint32_t>(available);
  uint8_t* control = static_cast<uint8_t*>(platform::allocate_memory(loadable ? loadable : 1));
  const uint32_t loaded = control ? static_cast<uint32_t>(fread(control, 1, loadable, archive)) : 0;
  scramble_control_stream(control, loaded, password);

  ControlBitReader bits(control, loaded);
  fseek(archive, static_cast<long>(static_cast<uint64_t>(module_offset) + header.literal_offset), SEEK_SET);
  old_cache.open(old_file);
  ArchiveLiterals literals{archive};
  new_writer.file = new_file;
  new_writer.used = 0;
  PatcherProgress progress{this};
  const DeltaShape shape{header.block_size, header.new_size, header.block_count, ticks};
  decode_blocks(shape, bits, old_cache, literals, new_writer, progress);
  new_writer.flush();
  platform::release_memory(control);
}

}  // namespace zop
