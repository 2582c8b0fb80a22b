#include "zop/control_stream_writer.h"

#include <gtest/gtest.h>

#include "tests/support/plain_decoder.h"

namespace {

using zop::ControlStreamWriter;

// The writer's layout, read back bit by bit as the format lays it out.
TEST(ControlStreamWriter, ReadsBackBitByBit) {
  ControlStreamWriter w;
  w.write_kind(2);             // bits 1, 0
  w.write_position(0xABCDEF);  // 24 bits, not byte aligned
  w.write_kind(1);             // bits 0, 1
  w.write_bit(1);
  w.write_kind(3);
  EXPECT_EQ(w.bit_count(), 2u + 24 + 2 + 1 + 2);
  test_support::PlainBits r(w.bytes());
  EXPECT_EQ(r.bit(), 1u);
  EXPECT_EQ(r.bit(), 0u);
  EXPECT_EQ(r.number(24), 0xABCDEFu);
  EXPECT_EQ(r.bit(), 0u);
  EXPECT_EQ(r.bit(), 1u);
  EXPECT_EQ(r.bit(), 1u);
  EXPECT_EQ(r.bit(), 1u);
  EXPECT_EQ(r.bit(), 1u);
  EXPECT_EQ(r.left(), 8 * w.bytes().size() - w.bit_count());
}

// Bit 0 of the first byte is the first bit: kind 2 then kind 1 is 01 10 = 0x09.
TEST(ControlStreamWriter, FirstBitIsTheLowestBit) {
  ControlStreamWriter w;
  w.write_kind(2);
  w.write_kind(1);
  ASSERT_EQ(w.bytes().size(), 1u);
  EXPECT_EQ(w.bytes()[0], 0x09);
}

}  // namespace
