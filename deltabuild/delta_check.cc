#include "deltabuild/delta_check.h"

#include "zop/control_bit_reader.h"
#include "zop/delta_decode.h"
#include "zop/memory_streams.h"

namespace deltabuild {

bool delta_rebuilds_new(const EncodedDelta& delta, const uint8_t* old_bytes, uint32_t old_size,
                        const uint8_t* new_bytes, uint32_t new_size) {
  return delta_rebuilds_new(DeltaView{delta.block_size, delta.block_count, delta.control.data(), delta.control.size(),
                                      delta.literals.data(), delta.literals.size()},
                            old_bytes, old_size, new_bytes, new_size);
}

bool delta_rebuilds_new(const DeltaView& delta, const uint8_t* old_bytes, uint32_t old_size,
                        const uint8_t* new_bytes, uint32_t new_size) {
  if (delta.control_size > UINT32_MAX) return false;
  zop::ControlBitReader bits(delta.control, static_cast<uint32_t>(delta.control_size));
  zop::MemoryOld old_file{old_bytes, old_size};
  zop::MemoryLiterals literals{delta.literals, delta.literal_size};
  zop::ComparingNew new_file{new_bytes, new_size};
  zop::NoProgress progress;
  const zop::DeltaShape shape{delta.block_size, new_size, delta.block_count, 10};
  zop::decode_blocks(shape, bits, old_file, literals, new_file, progress);
  // Every literal used, and nothing of NEW missing.
  return new_file.equal && new_file.written == new_size && literals.position == delta.literal_size;
}

}  // namespace deltabuild
