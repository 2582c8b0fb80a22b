#include "deltabuild/delta_check.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "zop/control_bit_reader.h"
#include "zop/delta_decode.h"

namespace deltabuild {

namespace {

// The decoder's sources and sink over memory, with a file's behaviour at the
// ends: reads stop at the end, and a seek may go beyond it.
struct MemoryOld {
  const uint8_t* bytes;
  uint32_t size;
  uint64_t position = 0;
  size_t read(uint8_t* into, size_t n) {
    const size_t got = position >= size ? 0 : std::min<uint64_t>(n, size - position);
    if (got > 0) memcpy(into, bytes + position, got);
    position += got;
    return got;
  }
  void seek(uint32_t p) { position = p; }
};

struct MemoryLiterals {
  const std::vector<uint8_t>& bytes;
  size_t position = 0;
  size_t read(uint8_t* into, size_t n) {
    const size_t got = std::min(n, bytes.size() - position);
    if (got > 0) memcpy(into, bytes.data() + position, got);
    position += got;
    return got;
  }
  int get() { return position < bytes.size() ? bytes[position++] : -1; }
};

// Compares as it goes instead of keeping a second copy of NEW.
struct ComparingNew {
  const uint8_t* expected;
  uint32_t size;
  uint64_t written = 0;
  bool equal = true;
  void write(const uint8_t* from, size_t n) {
    if (written + n > size || memcmp(expected + written, from, n) != 0) equal = false;
    written += n;
  }
};

struct NoProgress {
  void start() {}
  void tick() {}
  void finish() {}
};

}  // namespace

bool delta_rebuilds_new(const EncodedDelta& delta, const uint8_t* old_bytes, uint32_t old_size,
                        const uint8_t* new_bytes, uint32_t new_size) {
  if (delta.control.size() > UINT32_MAX) return false;
  zop::ControlBitReader bits(delta.control.data(), static_cast<uint32_t>(delta.control.size()));
  MemoryOld old_file{old_bytes, old_size};
  MemoryLiterals literals{delta.literals};
  ComparingNew new_file{new_bytes, new_size};
  NoProgress progress;
  const zop::DeltaShape shape{delta.block_size, new_size, delta.block_count, 10};
  zop::decode_blocks(shape, bits, old_file, literals, new_file, progress);
  // Every literal used, and nothing of NEW missing.
  return new_file.equal && new_file.written == new_size && literals.position == delta.literals.size();
}

}  // namespace deltabuild
