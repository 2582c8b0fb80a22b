#include "zop/delta_decode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "tests/support/memory_new.h"
#include "tests/support/plain_decoder.h"
#include "tests/support/test_patch.h"

namespace {

using test_support::Bytes;
using test_support::ControlStreamBuilder;
using test_support::to_bytes;

struct CountingProgress {
  int starts = 0, ticks = 0, finishes = 0;
  std::vector<uint64_t> ticked_before_write;  // output size at each tick
  const test_support::MemoryNew* out = nullptr;
  void start() { ++starts; }
  bool tick() {
    ++ticks;
    if (out) ticked_before_write.push_back(out->bytes.size());
    return true;
  }
  void finish() { ++finishes; }
};

struct Decoded {
  std::string bytes;
  CountingProgress progress;
  bool dry = false;  // decoding ended for want of control bits
};

// Decodes with the patch program's decoder, and holds everything it shows
// (NEW, the ticks, where OLD and the literal area were left) to the plain
// decoder, which also tells whether the control stream ran dry.
Decoded decode(const Bytes& old_bytes, const Bytes& control, const Bytes& literals, uint32_t block_size,
               uint32_t new_size, uint32_t block_count, uint32_t ticks = 10) {
  zop::MemoryOld old_file{old_bytes.data(), old_bytes.size()};
  zop::MemoryLiterals literal_area{literals.data(), literals.size()};
  test_support::MemoryNew out;
  Decoded result;
  result.progress.out = &out;
  const zop::ControlBitReader bits(control.data(), static_cast<uint32_t>(control.size()));
  zop::decode_blocks(zop::DeltaShape{block_size, new_size, block_count, ticks}, bits, old_file, literal_area, out,
                     result.progress);
  result.bytes.assign(out.bytes.begin(), out.bytes.end());

  const test_support::PlainDecoding want =
      test_support::plain_decode(old_bytes, control, literals, {block_size, new_size, block_count, ticks});
  EXPECT_EQ(out.bytes, want.new_bytes);
  EXPECT_EQ(result.progress.ticked_before_write, want.ticks);
  EXPECT_EQ(old_file.position, want.old_position);
  EXPECT_EQ(literal_area.position, want.literals_used);
  result.dry = want.ran_dry;
  return result;
}

// Control bytes laid out by hand: a kind's two bits and a jump's position
// are taken from each byte bit 0 up, the first bit of a kind as its high
// bit, the first bit of a position as its lowest, across byte borders.
TEST(DeltaDecode, ControlBitsAsLaidOutByHand) {
  Bytes old_bytes(300);
  for (size_t i = 0; i < old_bytes.size(); ++i) old_bytes[i] = static_cast<uint8_t>('a' + i % 26);
  const struct {
    const char* what;
    Bytes control;
    uint32_t block_size, new_size, blocks;
    std::string expected;
  } cases[] = {
      // 1 1 | 0 1 1 | 0 1 0 | 0 0: a literal, OLD's byte kept, OLD's byte
      // replaced, the next byte of OLD.
      {"kinds", {0x5B, 0x00}, 1, 4, 4, "xayc"},
      // 1 1 | 1 0, then 261 in 24 bits from stream bit 4 on | 0 0: a
      // literal block, a jump to 261, the blocks behind it.
      {"a jump's position", {0x57, 0x10, 0x00, 0x00}, 2, 6, 3, "xybcde"},
  };
  for (const auto& c : cases) {
    const Decoded d = decode(old_bytes, c.control, to_bytes("xyz"), c.block_size, c.new_size, c.blocks);
    EXPECT_EQ(d.bytes, c.expected) << c.what;
    EXPECT_FALSE(d.dry) << c.what;
  }
}

TEST(DeltaDecode, EachKind) {
  const Bytes old_bytes = to_bytes("ABCDEFGHIJKLMNOP");
  ControlStreamBuilder b;
  b.write_kind(0);  // ABCD
  b.write_kind(1);  // EFGH with F and H from the literal area
  for (int keep : {1, 0, 1, 0}) b.write_bit(keep);
  b.write_kind(3);  // four literal bytes; OLD's cursor stays behind H
  b.write_kind(0);  // IJKL
  b.write_kind(2);  // jump to 1: BCDE
  b.write_position(1);
  b.write_kind(0);  // continues behind the jump: FGHI
  const Decoded d = decode(old_bytes, b.bytes(), to_bytes("fh1234"), 4, 24, 6);
  EXPECT_EQ(d.bytes, "ABCDEfGh1234IJKLBCDEFGHI");
  EXPECT_FALSE(d.dry);
}

TEST(DeltaDecode, KindOneWithAllMaskBitsSetCopiesOld) {
  ControlStreamBuilder b;
  b.write_kind(1);
  for (int i = 0; i < 4; ++i) b.write_bit(1);
  b.write_kind(1);  // a zero mask bit takes exactly one literal byte
  b.write_bit(0), b.write_bit(1), b.write_bit(1), b.write_bit(0);
  const Decoded d = decode(to_bytes("ABCDEFGH"), b.bytes(), to_bytes("xy"), 4, 8, 2);
  EXPECT_EQ(d.bytes, "ABCDxFGy");
}

TEST(DeltaDecode, TheLastBlockIsShorterAndSurplusBlocksAreEmpty) {
  ControlStreamBuilder b;
  b.write_kind(0);  // 4 bytes
  b.write_kind(0);  // 2 bytes: the end of NEW
  b.write_kind(2);  // surplus: no bytes, but its position is still read, and OLD is moved
  b.write_position(0);
  b.write_kind(1);  // surplus kind 1: no mask bits
  b.write_kind(0);  // surplus
  b.write_kind(3);
  const Decoded d = decode(to_bytes("ABCDEFGH"), b.bytes(), {}, 4, 6, 6, 6);
  EXPECT_EQ(d.bytes, "ABCDEF");
  EXPECT_FALSE(d.dry);
  EXPECT_EQ(d.progress.ticks, 6);
  // The surplus blocks take their bits, no more and no fewer: a stream cut
  // short ends with the block it cuts, one tick a block.
  const int ticks_when_cut_to[] = {1, 3, 3, 3, 5};  // 0 to 4 of its 5 bytes
  for (size_t size = 0; size < b.bytes().size(); ++size) {
    const Bytes cut(b.bytes().begin(), b.bytes().begin() + static_cast<long>(size));
    const Decoded short_stream = decode(to_bytes("ABCDEFGH"), cut, {}, 4, 6, 6, 6);
    EXPECT_TRUE(short_stream.dry) << size;
    EXPECT_EQ(short_stream.progress.ticks, ticks_when_cut_to[size]) << size;
  }
}

TEST(DeltaDecode, EmptyModules) {
  ControlStreamBuilder b;
  b.write_kind(3), b.write_kind(3);
  Decoded d = decode(to_bytes("AB"), b.bytes(), to_bytes("zz"), 4, 0, 2);  // new_size 0
  EXPECT_EQ(d.bytes, "");
  EXPECT_EQ(d.progress.ticks, 2);

  d = decode(to_bytes("AB"), b.bytes(), to_bytes("zz"), 4, 8, 0);  // block_count 0
  EXPECT_EQ(d.bytes, "");
  EXPECT_EQ(d.progress.starts, 1);
  EXPECT_EQ(d.progress.ticks, 0);
  EXPECT_EQ(d.progress.finishes, 1);
  EXPECT_FALSE(d.dry);
}

TEST(DeltaDecode, TickSchedule) {
  const struct {
    uint32_t blocks;
    int ticks;
    uint32_t interval;
  } cases[] = {{1, 1, 1},     {2, 2, 1},    {20, 20, 1},   {21, 11, 2},  {25, 13, 2},
               {30, 15, 2},   {100, 12, 9}, {101, 11, 10}, {1001, 11, 100}, {5, 5, 1}};
  for (const auto& c : cases) {
    ControlStreamBuilder b;
    for (uint32_t i = 0; i < c.blocks; ++i) b.write_kind(0);
    const Bytes old_bytes(c.blocks, 'x');
    const Decoded d = decode(old_bytes, b.bytes(), {}, 1, c.blocks, c.blocks);
    EXPECT_EQ(d.progress.ticks, c.ticks) << c.blocks << " blocks";
    EXPECT_EQ(zop::tick_interval(c.blocks, 10), c.interval);
    // Each tick comes before its block is written: at block 0, interval, ...
    for (size_t t = 0; t < d.progress.ticked_before_write.size(); ++t)
      EXPECT_EQ(d.progress.ticked_before_write[t], t * c.interval);
  }
}

TEST(DeltaDecode, LiteralsComeFromOneSequenceInBlockOrder) {
  ControlStreamBuilder b;
  b.write_kind(3);  // "12"
  b.write_kind(1);  // mask 0 1: "3" then OLD's second byte
  b.write_bit(0), b.write_bit(1);
  b.write_kind(3);  // "45"
  const Decoded d = decode(to_bytes("abcdef"), b.bytes(), to_bytes("12345"), 2, 6, 3);
  EXPECT_EQ(d.bytes, "12" "3b" "45");
}

// Damaged deltas: the decoder stops instead of reading outside its input,
// and NEW comes out short, which its CRC-32 check then finds.
TEST(DeltaDecode, StopsWhenTheControlStreamRunsDry) {
  ControlStreamBuilder b;
  b.write_kind(3), b.write_kind(3), b.write_kind(3);  // six bits for a module that claims 100 blocks
  const Decoded d = decode(Bytes(400, 'o'), b.bytes(), Bytes(400, 'L'), 4, 400, 100);
  EXPECT_TRUE(d.dry);
  // The last byte's two spare bits still read as a kind-0 block.
  EXPECT_EQ(d.bytes, std::string(12, 'L') + "oooo");
  EXPECT_EQ(d.progress.finishes, 1);

  // A jump whose position is cut off writes nothing for its block.
  ControlStreamBuilder jump;
  jump.write_kind(2);
  jump.write_byte(1);
  const Decoded cut = decode(Bytes(8, 'o'), jump.bytes(), {}, 4, 8, 2);
  EXPECT_TRUE(cut.dry);
  EXPECT_EQ(cut.bytes, "");
}

TEST(DeltaDecode, RefusesBlocksLongerThanItsBuffer) {
  ControlStreamBuilder b;
  b.write_kind(3);
  const Decoded d = decode({}, b.bytes(), Bytes(1000, 'L'), 257, 1000, 4);
  EXPECT_EQ(d.bytes, "");
  EXPECT_EQ(d.progress.finishes, 1);
  // 256 is the largest block that decodes.
  const Decoded ok = decode({}, b.bytes(), Bytes(256, 'L'), 256, 256, 1);
  EXPECT_EQ(ok.bytes, std::string(256, 'L'));
}

TEST(DeltaDecode, ShortReadsLeaveZerosAndKeepTheLength) {
  ControlStreamBuilder b;
  b.write_kind(2);
  b.write_position(6);  // two bytes left in OLD
  b.write_kind(3);       // one literal left
  b.write_kind(1);       // a single literal past the end reads as 0xFF
  b.write_bit(0), b.write_bit(1), b.write_bit(1), b.write_bit(1);
  const Decoded d = decode(to_bytes("ABCDEFGH"), b.bytes(), to_bytes("z"), 4, 12, 3);
  EXPECT_EQ(d.bytes, std::string("GH\0\0z\0\0\0\xFF\0\0\0", 12));
}

// Seeded noise as control stream and literals: never a crash or an overrun
// (the sanitizers watch), and never more output than the header allows.
TEST(DeltaDecode, NoiseNeverOverruns) {
  const uint32_t seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  for (int round = 0; round < 300; ++round) {
    Bytes control(random() % 64), literals(random() % 300), old_bytes(random() % 300);
    for (auto* v : {&control, &literals, &old_bytes})
      for (uint8_t& byte : *v) byte = static_cast<uint8_t>(random());
    const uint32_t block_size = random() % 300, new_size = random() % 2000, blocks = random() % 500;
    const Decoded d = decode(old_bytes, control, literals, block_size, new_size, blocks);
    EXPECT_LE(d.bytes.size(), new_size);
    EXPECT_EQ(d.progress.finishes, 1);
  }
}

}  // namespace

namespace {

// The fast loop against the plain one on seeded deltas, both well formed
// (long runs at the cursor, masks of every density, jumps near and past
// OLD's end, literal blocks, ticks inside runs) and damaged (cut control
// streams, too few literals, surplus blocks, odd and oversized blocks).
struct SeededDelta {
  Bytes old_bytes, control, literals;
  zop::DeltaShape shape;
};

SeededDelta seeded_delta(std::mt19937& random) {
  SeededDelta d;
  d.old_bytes.resize(random() % 5000);
  for (uint8_t& byte : d.old_bytes) byte = static_cast<uint8_t>(random());
  const uint32_t sizes[] = {1, 2, 3, 4, 7, 16, 64, 255, 256, 257, 300};
  const uint32_t block_size = random() % 4 == 0 ? 1 + random() % 300 : sizes[random() % 11];
  const uint32_t blocks = random() % 600;
  ControlStreamBuilder b;
  const uint32_t run_bias = random() % 10;  // how often a block goes on at the cursor
  for (uint32_t i = 0; i < blocks; ++i) {
    const uint32_t pick = random() % 10;
    const int kind = pick < run_bias ? 0 : static_cast<int>(random() % 4);
    b.write_kind(kind);
    if (kind == 1) {
      const uint32_t density = random() % 4;  // 0: all kept ... 3: mostly replaced
      for (uint32_t j = 0; j < block_size && j < 300; ++j) b.write_bit(random() % 4 >= density ? 1 : 0);
    } else if (kind == 2) {
      b.write_position(random() % 8 == 0 ? random() % (1 << 24) : random() % (d.old_bytes.size() + 300));
    }
  }
  d.control = b.bytes();
  if (random() % 4 == 0) d.control.resize(random() % (d.control.size() + 1));  // cut short
  d.literals.resize(random() % 3 == 0 ? random() % 50 : random() % 20000);
  for (uint8_t& byte : d.literals) byte = static_cast<uint8_t>(random());
  const uint32_t full = blocks * block_size;
  const uint32_t new_size = random() % 3 == 0 ? random() % (full + 1) : full;  // surplus blocks now and then
  const uint32_t ticks = random() % 5 == 0 ? static_cast<uint32_t>(random() % 30) : 10u;
  d.shape = zop::DeltaShape{block_size, new_size, blocks, ticks};
  return d;
}

// OLD as a file that is read by position, as the patch program reads long
// stretches of it. A read that reaches `fails_at` ends there, as a read
// error does.
struct ReadableOld {
  const Bytes* bytes;
  uint64_t fails_at;
  int reads = 0;
  static size_t read_at(void* file, uint8_t* into, size_t n, uint64_t offset) {
    ReadableOld* old = static_cast<ReadableOld*>(file);
    ++old->reads;
    uint64_t end = std::min<uint64_t>(offset + n, old->bytes->size());
    if (offset <= old->fails_at && old->fails_at < end) end = old->fails_at;
    const size_t got = offset >= end ? 0 : static_cast<size_t>(end - offset);
    if (got) memcpy(into, old->bytes->data() + offset, got);
    return got;
  }
  void serve(zop::MemoryOld* old_file, uint64_t long_stretch) {
    old_file->read_at = read_at;
    old_file->file = this;
    old_file->long_stretch = long_stretch;
  }
};

TEST(DeltaDecode, TheFastLoopMatchesThePlainOne) {
  const uint32_t seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  for (int round = 0; round < 3000; ++round) {
    SeededDelta d = seeded_delta(random);
    if (round % 5 == 4)  // noise, too
      for (uint8_t& byte : d.control) byte = static_cast<uint8_t>(random());
    SCOPED_TRACE("round " + std::to_string(round));

    const test_support::PlainDecoding want = test_support::plain_decode(
        d.old_bytes, d.control, d.literals,
        {d.shape.block_size, d.shape.new_size, d.shape.block_count, d.shape.ticks});

    zop::MemoryOld old_file{d.old_bytes.data(), d.old_bytes.size()};
    ReadableOld readable{&d.old_bytes, UINT64_MAX};
    if (round % 2) readable.serve(&old_file, 1 + random() % 300);  // stretches read by position, too
    zop::MemoryLiterals literals{d.literals.data(), d.literals.size()};
    test_support::MemoryNew out;
    CountingProgress progress;
    progress.out = &out;
    const zop::ControlBitReader bits(d.control.data(), static_cast<uint32_t>(d.control.size()));
    zop::decode_blocks(d.shape, bits, old_file, literals, out, progress);

    ASSERT_EQ(out.bytes, want.new_bytes);
    EXPECT_EQ(progress.ticked_before_write, want.ticks);
    EXPECT_EQ(progress.finishes, 1);
    EXPECT_EQ(old_file.position, want.old_position);
    EXPECT_EQ(literals.position, want.literals_used);
  }
}

// A NEW that is OLD again, block after block: the run goes on from control
// window to control window up to each tick, and is read into the output
// buffer a buffer's room at a time, not block by block. A read that fails
// leaves zeros to the end of its stretch, and the stretches after it are
// read from where they lie.
TEST(DeltaDecode, LongStretchesOfOldAreReadInFewReads) {
  constexpr uint32_t kBlockSize = 256, kBlocks = 8192, kTicks = 4;  // 2 MiB
  Bytes old_bytes(kBlockSize * kBlocks);
  std::mt19937 random(7);
  for (uint8_t& byte : old_bytes) byte = static_cast<uint8_t>(random());
  const Bytes control((kBlocks * 2 + 7) / 8, 0);  // every block kind 0
  const Bytes no_literals;
  const zop::DeltaShape shape{kBlockSize, kBlockSize * kBlocks, kBlocks, kTicks};
  const uint64_t stretch = uint64_t{zop::tick_interval(kBlocks, kTicks)} * kBlockSize;  // a tick ends each

  struct Case {
    const char* what;
    uint64_t fails_at;
  } cases[] = {{"whole", UINT64_MAX}, {"a read fails", 700000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    zop::MemoryOld old_file{old_bytes.data(), old_bytes.size()};
    ReadableOld readable{&old_bytes, c.fails_at};
    readable.serve(&old_file, 64 * 1024);
    zop::MemoryLiterals literals{no_literals.data(), 0};
    test_support::MemoryNew out;
    CountingProgress progress;
    zop::ControlBitReader bits(control.data(), static_cast<uint32_t>(control.size()));
    zop::decode_blocks(shape, bits, old_file, literals, out, progress);

    Bytes want = old_bytes;
    if (c.fails_at < want.size())
      std::fill(want.begin() + c.fails_at, want.begin() + (c.fails_at / stretch + 1) * stretch, 0);
    ASSERT_EQ(out.bytes.size(), want.size());
    const auto differ = std::mismatch(out.bytes.begin(), out.bytes.end(), want.begin());
    EXPECT_TRUE(differ.first == out.bytes.end()) << "first differs at " << differ.first - out.bytes.begin();
    EXPECT_LE(readable.reads, static_cast<int>(old_bytes.size() / (256 * 1024) + kTicks + 2));
  }
}

}  // namespace
