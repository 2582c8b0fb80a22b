// The decoder alone, checked against a plain second decoder: from any
// control stream, literal area and OLD, both write the same NEW, tick on the
// same blocks, and start and finish once. The decoder runs twice, on OLD in
// memory as the builder has it and on OLD as a file read through the patch
// program's cache, and must write the same NEW both times.
//
// The input: block_size (2 bytes), new_size (3 bytes), block_count (4),
// ticks (1), OLD's length (2) and OLD, the literal area's length (2) and the
// literals, then the control stream.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "fuzz/plain_decoder.h"
#include "platform/files.h"
#include "tests/support/memory_files.h"
#include "zop/control_bit_reader.h"
#include "zop/delta_decode.h"
#include "zop/memory_streams.h"
#include "zop/old_file_cache.h"

namespace {

// Each tick is known by its block: every block is one write to NEW, an
// empty one too, so the writes before a tick count the blocks before it.
struct CountingProgress {
  const zop::MemoryNew* new_file;
  int starts = 0, finishes = 0;
  std::vector<uint32_t> ticks;
  void start() { ++starts; }
  void tick() { ticks.push_back(static_cast<uint32_t>(new_file->writes)); }
  void finish() { ++finishes; }
};

// Too large for the stack.
zop::OldFileCache old_cache;

std::vector<uint8_t> decode_from_file(const zop::DeltaShape& shape, const std::vector<uint8_t>& old_bytes,
                                      const std::vector<uint8_t>& literals, const std::vector<uint8_t>& control) {
  memory_files::reset();
  memory_files::put("OLD", std::string(old_bytes.begin(), old_bytes.end()));
  FILE* file = platform::open_file("OLD");
  if (!file) abort();
  setvbuf(file, nullptr, _IONBF, 0);
  old_cache.open(file);
  zop::ControlBitReader bits(control.data(), static_cast<uint32_t>(control.size()));
  zop::MemoryLiterals literal_area{literals.data(), literals.size()};
  zop::MemoryNew new_file;
  zop::NoProgress progress;
  zop::decode_blocks(shape, bits, old_cache, literal_area, new_file, progress);
  fclose(file);
  return new_file.bytes;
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

  zop::ControlBitReader bits(control.data(), static_cast<uint32_t>(control.size()));
  zop::MemoryOld old_file{old_bytes.data(), old_bytes.size()};
  zop::MemoryLiterals literal_area{literals.data(), literals.size()};
  zop::MemoryNew new_file;
  CountingProgress progress{&new_file, 0, 0, {}};
  const zop::DeltaShape shape{block_size, new_size, block_count, ticks};
  zop::decode_blocks(shape, bits, old_file, literal_area, new_file, progress);

  fuzz::PlainDecoder plain(old_bytes, literals, control);
  const fuzz::PlainDecoding expected = plain.decode(block_size, new_size, block_count, ticks);
  if (new_file.bytes != expected.new_bytes) abort();
  if (progress.starts != 1 || progress.finishes != 1) abort();
  if (progress.ticks != expected.ticks) abort();
  if (decode_from_file(shape, old_bytes, literals, control) != expected.new_bytes) abort();
  return 0;
}
