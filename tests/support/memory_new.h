// NEW collected in memory: the sink the tests and the fuzzer hand the
// patch program's decoder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace test_support {

struct MemoryNew {
  std::vector<uint8_t> bytes;

  void write(const uint8_t* from, size_t n) { bytes.insert(bytes.end(), from, from + n); }
};

}  // namespace test_support
