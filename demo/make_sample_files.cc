// Writes the demonstration's pair of files: an OLD "program" of a few hundred
// KiB and its NEW version with scattered byte edits, an inserted section and
// a moved region, the kinds of change a real update brings.
// Usage: make_sample_files OLD NEW
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>

namespace {

std::string program_like_bytes(size_t size, uint32_t seed) {
  std::mt19937 random(seed);
  static const char* const kWords[] = {"module ", "patch ", "block ", "delta ", "install ", "verify "};
  std::string bytes;
  while (bytes.size() < size) {
    switch (random() % 4) {
      case 0:  // code: short runs of similar instructions
        for (int i = random() % 32; i > 0; --i) {
          bytes += static_cast<char>(0x48);
          bytes += static_cast<char>(0x89 + random() % 4);
          bytes += static_cast<char>(random() % 256);
        }
        break;
      case 1:  // strings
        bytes += kWords[random() % 6];
        break;
      case 2:  // tables of addresses
        for (int i = random() % 8; i > 0; --i) {
          const uint32_t address = 0x401000 + random() % 0x40000;
          bytes.append(reinterpret_cast<const char*>(&address), 4);
        }
        break;
      default:  // padding
        bytes.append(random() % 24, '\0');
    }
  }
  bytes.resize(size);
  return bytes;
}

bool write(const char* path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: make_sample_files OLD NEW\n");
    return 2;
  }
  const std::string old_bytes = program_like_bytes(320 * 1024, 1996);
  std::string new_bytes = old_bytes;
  std::mt19937 random(2026);
  for (int i = 0; i < 400; ++i) new_bytes[random() % new_bytes.size()] ^= static_cast<char>(1 + random() % 255);
  new_bytes.insert(100 * 1024, program_like_bytes(9000, 7));  // a new section
  const std::string moved = new_bytes.substr(40 * 1024, 24 * 1024);
  new_bytes.erase(40 * 1024, 24 * 1024);
  new_bytes.insert(250 * 1024, moved);  // a region moved further on
  new_bytes.erase(300 * 1024, 3000);   // something removed
  if (!write(argv[1], old_bytes) || !write(argv[2], new_bytes)) {
    perror("make_sample_files");
    return 1;
  }
  return 0;
}
