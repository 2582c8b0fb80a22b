// Decodes a module's delta in memory with the patch program's decoder, and
// notes whether any block read beyond OLD's end: the decoder pads such reads
// with zeros, and the builder must never depend on that.
#pragma once

#include <algorithm>
#include <cstring>
#include <vector>

#include "deltabuild/delta_emit.h"
#include "zop/control_bit_reader.h"
#include "zop/delta_decode.h"

namespace deltabuild_test {

using Bytes = std::vector<uint8_t>;

struct StrictDecode {
  Bytes bytes;
  bool read_past_old_end = false;
  size_t literals_left = 0;
};

inline StrictDecode decode_strictly(const deltabuild::EncodedDelta& delta, const Bytes& old_bytes,
                                    uint32_t new_size) {
  StrictDecode result;
  struct Old {
    const Bytes& bytes;
    bool& past_end;
    uint64_t position = 0;
    size_t read(uint8_t* into, size_t n) {
      if (position + n > bytes.size()) past_end = true;
      const size_t got = position >= bytes.size() ? 0 : std::min<uint64_t>(n, bytes.size() - position);
      if (got) memcpy(into, bytes.data() + position, got);
      position += got;
      return got;
    }
    void seek(uint32_t p) { position = p; }
  } old_file{old_bytes, result.read_past_old_end};
  struct Literals {
    const Bytes& bytes;
    size_t position = 0;
    size_t read(uint8_t* into, size_t n) {
      const size_t got = std::min(n, bytes.size() - position);
      if (got) memcpy(into, bytes.data() + position, got);
      position += got;
      return got;
    }
    int get() { return position < bytes.size() ? bytes[position++] : -1; }
  } literals{delta.literals};
  struct New {
    Bytes& bytes;
    void write(const uint8_t* from, size_t n) { bytes.insert(bytes.end(), from, from + n); }
  } new_file{result.bytes};
  struct Progress {
    void start() {}
    void tick() {}
    void finish() {}
  } progress;
  zop::ControlBitReader bits(delta.control.data(), static_cast<uint32_t>(delta.control.size()));
  zop::decode_blocks(zop::DeltaShape{delta.block_size, new_size, delta.block_count, 10}, bits, old_file, literals,
                     new_file, progress);
  result.literals_left = delta.literals.size() - literals.position;
  return result;
}

}  // namespace deltabuild_test
