/*
 * Replays a delta in memory and compares the result with NEW as it is produced, so no second copy
 * of NEW is needed. zop::decode_blocks draws on the control bits, OLD and the literals and writes
 * into WatchedNew, which does the comparing and reports progress.
 */
#include "deltabuild/delta_check.h"

#include "zop/control_bit_reader.h"
#include "zop/delta_decode.h"
#include "zop/memory_streams.h"

namespace deltabuild {

namespace {

// NEW compared as it comes, telling how far it and the literals have got.
struct WatchedNew {
  // The first three members are filled by position in delta_rebuilds_new, so their order matters.
  // literals refers to the object the decoder reads from, so its position is current at each
  // report.
  zop::ComparingNew compared;
  const zop::MemoryLiterals& literals;
  const DecodePassed& passed;
  uint64_t next_report = kPassedStep;

  void write(const uint8_t* from, size_t n) {
    compared.write(from, n);
    if (passed && compared.written >= next_report) {
      passed(compared.written, literals.position);
      // Counted from where the write ended, so reports are at least kPassedStep apart.
      next_report = compared.written + kPassedStep;
    }
  }
};

}  // namespace

bool delta_rebuilds_new(const EncodedDelta& delta, const uint8_t* old_bytes, uint32_t old_size,
                        const uint8_t* new_bytes, uint32_t new_size, const DecodePassed& passed) {
  // The view only points into delta's vectors.
  return delta_rebuilds_new(DeltaView{delta.block_size, delta.block_count, delta.control.data(), delta.control.size(),
                                      delta.literals.data(), delta.literals.size()},
                            old_bytes, old_size, new_bytes, new_size, passed);
}

bool delta_rebuilds_new(const DeltaView& delta, const uint8_t* old_bytes, uint32_t old_size,
                        const uint8_t* new_bytes, uint32_t new_size, const DecodePassed& passed) {
  // The reader takes a 32-bit size; the cast would cut a larger one short.
  if (delta.control_size > UINT32_MAX) return false;
  zop::ControlBitReader bits(delta.control, static_cast<uint32_t>(delta.control_size));
  zop::MemoryOld old_file{old_bytes, old_size};
  zop::MemoryLiterals literals{delta.literals, delta.literal_size};
  WatchedNew new_file{{new_bytes, new_size}, literals, passed};
  zop::NoProgress progress;
  const zop::DeltaShape shape{delta.block_size, new_size, delta.block_count, 10};
  zop::decode_blocks(shape, bits, old_file, literals, new_file, progress);
  // Every literal used, and nothing of NEW missing.
  return new_file.compared.equal && new_file.compared.written == new_size && literals.position == delta.literal_size;
}

}  // namespace deltabuild
