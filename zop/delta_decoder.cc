// decode_delta on the installer's three streams.
#include <cstdlib>
#include <cstring>

#include "zop/crc32.h"
#include "zop/delta_decode.h"
#include "zop/module_patcher.h"

namespace zop {

namespace {

// OLD read through a window of its own, so that a kind-2 jump that lands
// inside the window costs no read, which matters for small blocks.
struct OldFileReader {
  FILE* file;
  uint64_t position = 0;      // the decoder's read position in OLD
  uint64_t window_start = 0;  // file position of window[0]
  size_t window_size = 0;
  uint8_t window[256 * 1024];

  size_t read(uint8_t* into, size_t n) {
    size_t done = 0;
    while (done < n) {
      if (position < window_start || position >= window_start + window_size) {
        if (!refill()) break;
      }
      const size_t offset = static_cast<size_t>(position - window_start);
      size_t step = window_size - offset;
      if (step > n - done) step = n - done;
      memcpy(into + done, window + offset, step);
      done += step;
      position += step;
    }
    return done;
  }

  void seek(uint32_t to) { position = to; }

  bool refill() {
    window_start = position;
    window_size = 0;
    if (fseek(file, static_cast<long>(position), SEEK_SET) != 0) return false;
    window_size = fread(window, 1, sizeof window, file);
    return window_size > 0;
  }
};

struct ArchiveLiterals {
  FILE* archive;
  size_t read(uint8_t* into, size_t n) { return fread(into, 1, n, archive); }
  int get() { return getc(archive); }
};

struct NewFileWriter {
  FILE* file;
  void write(const uint8_t* from, size_t n) { fwrite(from, 1, n, file); }
};

struct PatcherProgress {
  ModulePatcher* patcher;
  void start() { patcher->start(); }
  void tick() { patcher->tick(); }
  void finish() { patcher->finish(); }
};

OldFileReader old_reader;  // too large for the stack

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
  const uint8_t key = static_cast<uint8_t>(scramble_key_of(password));
  // The stream is loaded only as far as the archive reaches: what the header
  // claims beyond its end counts as used up, and no allocation is larger
  // than the file.
  const uint64_t available = bytes_left(archive);
  const uint32_t loadable = header.control_len < available ? header.control_len : static_cast<uint32_t>(available);
  uint8_t* control = static_cast<uint8_t*>(malloc(loadable ? loadable : 1));
  const uint32_t loaded = control ? static_cast<uint32_t>(fread(control, 1, loadable, archive)) : 0;
  for (uint32_t i = 0; i < loaded; ++i) control[i] ^= key;

  ControlBitReader bits(control, loaded);
  fseek(archive, static_cast<long>(static_cast<uint64_t>(module_offset) + header.literal_offset), SEEK_SET);
  old_reader.file = old_file;
  old_reader.position = old_reader.window_start = 0;
  old_reader.window_size = 0;
  ArchiveLiterals literals{archive};
  NewFileWriter writer{new_file};
  PatcherProgress progress{this};
  const DeltaShape shape{header.block_size, header.new_size, header.block_count, ticks};
  decode_blocks(shape, bits, old_reader, literals, writer, progress);
  free(control);
}

}  // namespace zop
