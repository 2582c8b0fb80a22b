// Seeded round trips: NEW made from OLD by the kinds of edits real versions
// show, encoded, and decoded again by the format's rules: to NEW exactly,
// with no byte that OLD or the literal area lacks, and every literal used.
#include <gtest/gtest.h>

#include <cstring>
#include <iostream>
#include <random>

#include "deltabuild/encoder.h"
#include "tests/support/plain_decoder.h"

namespace {

using Bytes = std::vector<uint8_t>;

test_support::PlainDecoding decode_plainly(const deltabuild::EncodedDelta& delta, const Bytes& old_bytes,
                                           const Bytes& new_bytes) {
  return test_support::plain_decode(old_bytes, delta.control, delta.literals,
                                    {delta.block_size, static_cast<uint32_t>(new_bytes.size()), delta.block_count, 10});
}

class Edits {
 public:
  explicit Edits(unsigned seed) : random_(seed) {}

  size_t below(size_t n) { return n == 0 ? 0 : random_() % n; }

  Bytes noise(size_t size) {
    Bytes bytes(size);
    for (auto& b : bytes) b = static_cast<uint8_t>(random_());
    return bytes;
  }

  // Text-like: words from a small vocabulary, so that stretches repeat.
  Bytes text(size_t size) {
    static const char* const words[] = {"alpha ", "beta ", "gamma ", "delta\n", "if (x) ", "return 0;\n", "{", "}\n"};
    Bytes bytes;
    while (bytes.size() < size) {
      const char* w = words[below(8)];
      bytes.insert(bytes.end(), w, w + strlen(w));
    }
    bytes.resize(size);
    return bytes;
  }

  Bytes edit(Bytes bytes, int count) {
    for (int i = 0; i < count; ++i) {
      const size_t at = below(bytes.size() + 1);
      const size_t span = std::min(below(300) + 1, bytes.size() - at);
      switch (below(6)) {
        case 0: {  // replace
          const Bytes n = noise(span);
          std::copy(n.begin(), n.end(), bytes.begin() + at);
          break;
        }
        case 1: {  // insert
          const Bytes n = noise(below(200) + 1);
          bytes.insert(bytes.begin() + at, n.begin(), n.end());
          break;
        }
        case 2:  // delete
          bytes.erase(bytes.begin() + at, bytes.begin() + at + span);
          break;
        case 3: {  // copy a stretch from elsewhere
          const size_t from = below(bytes.size() - span + 1);
          const Bytes piece(bytes.begin() + from, bytes.begin() + from + span);
          bytes.insert(bytes.begin() + at, piece.begin(), piece.end());
          break;
        }
        case 4:  // addresses moved: a changed word every few dozen bytes
          for (size_t p = at; p + 4 <= bytes.size() && p < at + 4000; p += 24 + below(40)) bytes[p] += 1;
          break;
        default:  // a single byte
          if (at < bytes.size()) bytes[at] ^= 0x20;
          break;
      }
    }
    return bytes;
  }

 private:
  std::mt19937 random_;
};

void expect_round_trip(const Bytes& old_bytes, const Bytes& new_bytes, uint32_t block_size) {
  deltabuild::EncoderSettings settings;
  settings.block_size = block_size;
  deltabuild::EncodedDelta delta;
  ASSERT_TRUE(deltabuild::encode_delta(old_bytes, new_bytes, settings, {}, &delta));
  const auto decoded = decode_plainly(delta, old_bytes, new_bytes);
  ASSERT_EQ(decoded.new_bytes, new_bytes) << "block size " << block_size;
  EXPECT_FALSE(decoded.read_past_old_end);
  EXPECT_FALSE(decoded.read_past_literals_end);
  EXPECT_EQ(decoded.literals_used, delta.literals.size());
  EXPECT_EQ(delta.block_count, (new_bytes.size() + delta.block_size - 1) / delta.block_size);
}

TEST(RoundTrip, RandomAndStructuredEdits) {
  const unsigned seed = std::random_device{}();
  std::cout << "seed " << seed << "\n";
  SCOPED_TRACE("seed " + std::to_string(seed));
  Edits edits(seed);
  for (int round = 0; round < 16; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const size_t size = edits.below(12000) + 1;
    const Bytes old_bytes = round % 2 ? edits.text(size) : edits.noise(size);
    const Bytes new_bytes = edits.edit(old_bytes, static_cast<int>(edits.below(12)));
    for (uint32_t block_size : {0u, 1u, 3u, 17u, 256u}) expect_round_trip(old_bytes, new_bytes, block_size);
  }
}

TEST(RoundTrip, EmptyAndTinyFiles) {
  const Bytes empty, one = {7}, some = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  for (const Bytes* old_bytes : {&empty, &one, &some})
    for (const Bytes* new_bytes : {&empty, &one, &some})
      for (uint32_t block_size : {0u, 1u, 256u}) expect_round_trip(*old_bytes, *new_bytes, block_size);
}

// OLD beyond a jump's reach: stretches there are taken by the cursor only,
// and are left out of the search for jumps. Replaced bytes past 16 MiB, a
// stretch moved to the front from inside the reach, and one inserted where
// the blocks can step over it.
TEST(RoundTrip, OldBeyondTheJumpReach) {
  Edits edits(11);
  const size_t size = (size_t{1} << 24) + (1 << 20);
  const Bytes old_bytes = edits.noise(size);
  Bytes new_bytes(4096 + old_bytes.size());
  std::copy(old_bytes.begin() + 4096, old_bytes.begin() + 8192, new_bytes.begin());
  std::copy(old_bytes.begin(), old_bytes.end(), new_bytes.begin() + 4096);
  for (size_t at = (size_t{1} << 24) + 5000; at < new_bytes.size(); at += 50000) new_bytes[at] ^= 0x20;
  const Bytes inserted = edits.noise(256);
  new_bytes.insert(new_bytes.begin() + (size_t{1} << 24) + 300000, inserted.begin(), inserted.end());
  deltabuild::EncoderSettings settings;
  settings.block_size = 256;
  deltabuild::EncodedDelta delta;
  ASSERT_TRUE(deltabuild::encode_delta(old_bytes, new_bytes, settings, {}, &delta));
  const auto decoded = decode_plainly(delta, old_bytes, new_bytes);
  ASSERT_TRUE(decoded.new_bytes == new_bytes);
  EXPECT_FALSE(decoded.read_past_old_end);
  EXPECT_FALSE(decoded.read_past_literals_end);
  EXPECT_EQ(decoded.literals_used, delta.literals.size());
  // Nearly all at the cursor: two bits a block, a few literals.
  EXPECT_LT(delta.control.size() + delta.literals.size(), new_bytes.size() / 100);
}

}  // namespace
