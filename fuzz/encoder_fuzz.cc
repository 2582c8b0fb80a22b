// The builder's encoder from any OLD and NEW: the module it makes must
// decode, with the patch program's decoder, back to NEW exactly, using
// every literal byte, and by the format's rules (the tests' plain decoder)
// without asking OLD or the literal area for a byte they lack. So must a
// module of literals only.
//
// The input: the block size less one (1 byte), OLD's length (2 bytes) and
// OLD, then NEW.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "deltabuild/encoder.h"
#include "fuzz/fuzz_input.h"
#include "tests/support/memory_new.h"
#include "tests/support/plain_decoder.h"
#include "zop/control_bit_reader.h"
#include "zop/delta_decode.h"
#include "zop/memory_streams.h"

namespace {

bool decodes_to(const deltabuild::EncodedDelta& delta, const std::vector<uint8_t>& old_bytes,
                const std::vector<uint8_t>& new_bytes) {
  const zop::ControlBitReader bits(delta.control.data(), static_cast<uint32_t>(delta.control.size()));
  zop::MemoryOld old_file{old_bytes.data(), old_bytes.size()};
  zop::MemoryLiterals literals{delta.literals.data(), delta.literals.size()};
  test_support::MemoryNew new_file;
  zop::NoProgress progress;
  const zop::DeltaShape shape{delta.block_size, static_cast<uint32_t>(new_bytes.size()), delta.block_count, 10};
  zop::decode_blocks(shape, bits, old_file, literals, new_file, progress);
  const test_support::PlainDecoding plain = test_support::plain_decode(
      old_bytes, delta.control, delta.literals, {shape.block_size, shape.new_size, shape.block_count, shape.ticks});
  return new_file.bytes == new_bytes && literals.position == delta.literals.size() && !plain.read_past_old_end &&
         !plain.read_past_literals_end && delta.block_size >= 1 && delta.block_size <= zop::kMaxBlockSize;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::FuzzInput input(data, size);
  deltabuild::EncoderSettings settings;
  settings.block_size = input.number(1) + 1;
  const std::vector<uint8_t> old_bytes = input.bytes(input.number(2));
  const std::vector<uint8_t> new_bytes = input.rest();

  deltabuild::EncodedDelta delta;
  if (!deltabuild::encode_delta(old_bytes, new_bytes, settings, {}, &delta)) abort();
  if (delta.block_size != settings.block_size || !decodes_to(delta, old_bytes, new_bytes)) abort();
  if (!decodes_to(deltabuild::encode_literal_only(new_bytes), old_bytes, new_bytes)) abort();
  return 0;
}
