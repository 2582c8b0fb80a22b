// The decoder alone, checked against the plain second decoder of the tests:
// from any control stream, literal area and OLD, both write the same NEW,
// tick on the same blocks and leave OLD and the literal area at the same
// place, and the decoder starts and finishes once. Stretches of OLD are read by
// position from a length that the input sets, as the patch program reads
// long ones.
//
// The input: block_size (2 bytes), new_size (3 bytes), block_count (4),
// ticks (1), OLD's length (2) and OLD, the literal area's length (2) and the
// literals, then the control stream.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "tests/support/memory_new.h"
#include "tests/support/plain_decoder.h"
#include "zop/control_bit_reader.h"
#include "zop/delta_decode.h"

namespace {

// Each tick is known by the bytes of NEW written before it: a tick comes
// before its block, after every block ahead of it.
struct CountingProgress {
  const test_support::MemoryNew* new_file;
  int starts = 0, finishes = 0;
  std::vector<uint64_t> ticks;
  void start() { ++starts; }
  bool tick() {
    ticks.push_back(new_file->bytes.size());
    return true;
  }
  void finish() { ++finishes; }
};

// OLD read by position, as the patch program reads its long stretches.
size_t read_old(void* file, uint8_t* into, size_t n, uint64_t offset) {
  const std::vector<uint8_t>& old_bytes = *static_cast<const std::vector<uint8_t>*>(file);
  if (offset >= old_bytes.size()) return 0;
  const size_t got = n < old_bytes.size() - offset ? n : static_cast<size_t>(old_bytes.size() - offset);
  memcpy(into, old_bytes.data() + offset, got);
  return got;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::FuzzInput input(data, size);
  const uint32_t block_size = input.number(2);
  const uint32_t new_size = input.number(3);
  const uint32_t block_count = input.number(4);
  const uint32_t ticks = input.number(1);
  const std::vector<uint8_t> old_bytes = input.bytes(input.number(2));
  const std::vector<uint8_t> literals = input.bytes(input.number(2));
  const std::vector<uint8_t> control = input.rest();

  const zop::ControlBitReader bits(control.data(), static_cast<uint32_t>(control.size()));
  zop::MemoryOld old_file{old_bytes.data(), old_bytes.size()};
  // Stretches from this length on are read by position, the rest copied.
  old_file.read_at = read_old;
  old_file.file = const_cast<std::vector<uint8_t>*>(&old_bytes);
  old_file.long_stretch = 1 + old_bytes.size() % 512;
  zop::MemoryLiterals literal_area{literals.data(), literals.size()};
  test_support::MemoryNew new_file;
  CountingProgress progress{&new_file, 0, 0, {}};
  const zop::DeltaShape shape{block_size, new_size, block_count, ticks};
  zop::decode_blocks(shape, bits, old_file, literal_area, new_file, progress);

  const test_support::PlainDecoding expected =
      test_support::plain_decode(old_bytes, control, literals, {block_size, new_size, block_count, ticks});
  if (new_file.bytes != expected.new_bytes) abort();
  if (progress.starts != 1 || progress.finishes != 1) abort();
  if (progress.ticks != expected.ticks) abort();
  if (old_file.position != expected.old_position || literal_area.position != expected.literals_used) abort();
  return 0;
}
