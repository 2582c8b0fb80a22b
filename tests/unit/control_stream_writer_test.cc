#include "zop/control_stream_writer.h"

#include <gtest/gtest.h>

#include "zop/control_bit_reader.h"

namespace {

using zop::ControlStreamWriter;

// The writer's layout, read back by the patch program's own reader.
TEST(ControlStreamWriter, ReadsBackThroughTheDecodersReader) {
  ControlStreamWriter w;
  w.write_kind(2);             // bits 1, 0
  w.write_position(0xABCDEF);  // 24 bits, not byte aligned
  w.write_kind(1);             // bits 0, 1
  w.write_bit(1);
  w.write_kind(3);
  EXPECT_EQ(w.bit_count(), 2u + 24 + 2 + 1 + 2);
  zop::ControlBitReader r(w.bytes().data(), static_cast<uint32_t>(w.bytes().size()));
  EXPECT_EQ(r.read_bit(), 1);
  EXPECT_EQ(r.read_bit(), 0);
  uint8_t position[3];
  r.read_bytes(position, 3);
  EXPECT_EQ(position[0], 0xEF);
  EXPECT_EQ(position[1], 0xCD);
  EXPECT_EQ(position[2], 0xAB);
  EXPECT_EQ(r.read_bit(), 0);
  EXPECT_EQ(r.read_bit(), 1);
  EXPECT_EQ(r.read_bit(), 1);
  EXPECT_EQ(r.read_bit(), 1);
  EXPECT_EQ(r.read_bit(), 1);
  EXPECT_FALSE(r.dry);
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
