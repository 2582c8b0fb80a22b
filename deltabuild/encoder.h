// Encodes one module: NEW as blocks taken from OLD or from the literal area,
// with the block size and the block kinds that make the module smallest.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "deltabuild/block_dp.h"
#include "deltabuild/delta_emit.h"

namespace deltabuild {

// Bytes the encoder reads and does not own: a vector's, or a mapped file's.
struct ByteView {
  const uint8_t* data = nullptr;
  size_t size = 0;
  ByteView() = default;
  ByteView(const uint8_t* bytes, size_t count) : data(bytes), size(count) {}
  ByteView(const std::vector<uint8_t>& bytes) : data(bytes.data()), size(bytes.size()) {}  // NOLINT: implicit
};

struct EncoderSettings {
  uint32_t block_size = 0;  // 1 to zop::kMaxBlockSize; 0 searches for the best
  SearchBreadth breadth;
};

// Encodes NEW against OLD and decodes the result in memory; false only when
// that check fails, which would be a fault of the encoder. Sizes must be
// below 4 GiB. `progress` (may be empty) is told the fraction done.
bool encode_delta(ByteView old_bytes, ByteView new_bytes, const EncoderSettings& settings,
                  const std::function<void(double)>& progress, EncodedDelta* out);

// The same, for files too large to be held twice: `new_unneeded` (may be
// empty) is told which bytes of NEW will not be read again soon (after the
// first pass, while OLD's index is built and searched; behind each later
// pass), so that a mapped NEW can give those pages back.
using NewUnneeded = std::function<void(uint64_t from, uint64_t length)>;
bool encode_delta(ByteView old_bytes, ByteView new_bytes, const EncoderSettings& settings,
                  const std::function<void(double)>& progress, const NewUnneeded& new_unneeded,
                  EncodedDelta* out);

// NEW entirely from the literal area, in blocks of the largest size: for a
// file that has no OLD version.
EncodedDelta encode_literal_only(ByteView new_bytes);

}  // namespace deltabuild
