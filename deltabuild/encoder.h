// Encodes one module: NEW as blocks taken from OLD or from the literal area,
// with the block size and the block kinds that make the module smallest.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "deltabuild/block_dp.h"
#include "deltabuild/delta_emit.h"

namespace deltabuild {

struct EncoderSettings {
  uint32_t block_size = 0;  // 1 to zop::kMaxBlockSize; 0 searches for the best
  SearchBreadth breadth;
};

// Encodes NEW against OLD and decodes the result in memory; false only when
// that check fails, which would be a fault of the encoder. Sizes must be
// below 4 GiB. `progress` (may be empty) is told the fraction done.
bool encode_delta(const std::vector<uint8_t>& old_bytes, const std::vector<uint8_t>& new_bytes,
                  const EncoderSettings& settings, const std::function<void(double)>& progress,
                  EncodedDelta* out);

// NEW entirely from the literal area, in blocks of the largest size: for a
// file that has no OLD version.
EncodedDelta encode_literal_only(const std::vector<uint8_t>& new_bytes);

}  // namespace deltabuild
