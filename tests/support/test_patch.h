// Makes patches for tests with the project's own archive writer: simple
// deltas between two byte strings, and whole self-applying patches with any
// header field set on purpose.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "zop/control_stream_writer.h"
#include "zop/archive_format.h"

namespace test_support {

using Bytes = std::vector<uint8_t>;

Bytes to_bytes(const std::string& text);

// Control streams for tests are written with the builder's own writer.
using ControlStreamBuilder = zop::ControlStreamWriter;

struct Delta {
  uint16_t block_size = 0;
  uint32_t block_count = 0;
  Bytes control;
  Bytes literals;
};

// A delta that copies a block from OLD at the cursor where it matches, and
// takes it from the literal area elsewhere: enough for install tests.
Delta simple_delta(const Bytes& old_bytes, const Bytes& new_bytes, uint16_t block_size = 64);

struct TestModule {
  std::string producer = "Test Producer";
  std::string old_name;
  std::string new_name;
  std::string comment;
  std::string password;   // scrambles the control stream and sets password_crc
  Bytes old_bytes;        // for old_crc
  Bytes new_bytes;        // for new_crc and new_size
  Delta delta;
  uint32_t modify_time = 946684800;  // 2000-01-01 00:00:00 UTC
  uint32_t literal_gap = 0;
  // Applied to the laid-out header last, to damage it on purpose.
  void (*damage)(zop::ModuleHeader*) = nullptr;
};

// A module that turns old_bytes at `old_name` into new_bytes at `new_name`.
TestModule module_for(const std::string& old_name, const std::string& new_name, const Bytes& old_bytes,
                      const Bytes& new_bytes);

// The stub's bytes, then the modules, then the trailer (count_word replaced
// when given), in memory.
Bytes patch_bytes(const std::vector<TestModule>& modules, const std::string& stub_bytes = "",
                  int64_t count_word = -1);

// The stub's bytes, then the modules, then the trailer (count_word replaced
// when given). The file is made executable.
void write_patch(const std::filesystem::path& path, const std::vector<TestModule>& modules,
                 const std::filesystem::path& stub, int64_t count_word = -1);

// Seeded bytes with no structure at all, as a text.
std::string noise(size_t size, unsigned seed);

// Seeded bytes that look a little like a program: runs, text and noise.
Bytes sample_bytes(size_t size, uint32_t seed);

}  // namespace test_support
