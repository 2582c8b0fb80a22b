// The folder one module's install runs in: a small OLD file under the name
// the seeds give it, and the names a module may use. Shared by the install
// target and the seed maker, so that seeds pass the OLD file's CRC-32 check.
#pragma once

#include <cstdint>
#include <vector>

namespace fuzz {

constexpr char kOldName[] = "OLD.DLL";
constexpr char kNewName[] = "NEW.DLL";
constexpr char kArchiveName[] = "patch";

// Set in the input's first byte: a file other than OLD already stands at
// the NEW name.
constexpr uint8_t kFileAtNewName = 1;

// 1 KiB of OLD: runs, text and noise from a fixed seed.
inline std::vector<uint8_t> install_old_bytes() {
  std::vector<uint8_t> bytes(1024);
  uint32_t state = 12345;
  for (size_t i = 0; i < bytes.size(); ++i) {
    state = state * 1103515245u + 12345u;
    if (i % 256 < 64) bytes[i] = 0;
    else if (i % 256 < 128) bytes[i] = static_cast<uint8_t>("module text "[i % 12]);
    else bytes[i] = static_cast<uint8_t>(state >> 24);
  }
  return bytes;
}

inline std::vector<uint8_t> install_other_bytes() { return std::vector<uint8_t>(100, 'x'); }

}  // namespace fuzz
