// Decodes a module's delta in memory with the patch program's decoder, and
// notes whether any block read beyond OLD's end: the decoder pads such reads
// with zeros, and the builder must never depend on that.
#pragma once

#include <utility>
#include <vector>

#include "deltabuild/delta_emit.h"
#include "zop/control_bit_reader.h"
#include "zop/delta_decode.h"
#include "zop/memory_streams.h"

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
  zop::MemoryOld old_file{old_bytes.data(), old_bytes.size()};
  zop::MemoryLiterals literals{delta.literals.data(), delta.literals.size()};
  zop::MemoryNew new_file;
  zop::NoProgress progress;
  zop::ControlBitReader bits(delta.control.data(), static_cast<uint32_t>(delta.control.size()));
  zop::decode_blocks(zop::DeltaShape{delta.block_size, new_size, delta.block_count, 10}, bits, old_file, literals,
                     new_file, progress);
  result.bytes = std::move(new_file.bytes);
  result.read_past_old_end = old_file.read_past_end;
  result.literals_left = delta.literals.size() - literals.position;
  return result;
}

}  // namespace deltabuild_test
