#include "zop/old_file_cache.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "tests/support/program_runner.h"

namespace {

using test_support::ScratchDir;

zop::OldFileCache cache;  // megabytes: not for the stack

// Reads at seeded random positions (jumps near and far, runs in order, reads
// across the end) must give exactly the file's bytes, whatever the cache
// holds; the file is larger than the cache so slots are reused.
TEST(OldFileCache, ReadsWhatTheFileHolds) {
  const uint32_t seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  std::string bytes(9 * 1024 * 1024 + 123, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  ScratchDir dir;
  test_support::write_file(dir / "old", bytes);
  FILE* file = fopen((dir / "old").c_str(), "rb");
  ASSERT_NE(file, nullptr);
  cache.open(file);

  uint64_t position = 0;
  uint8_t buffer[700];
  for (int step = 0; step < 20000; ++step) {
    switch (random() % 4) {
      case 0:  // a far jump, sometimes past the end
        position = random() % (bytes.size() + 5000);
        cache.seek(static_cast<uint32_t>(position));
        break;
      case 1:  // a near one, back or forth
        position = std::min<uint64_t>(bytes.size() + 10, position + random() % 9000);
        position -= std::min<uint64_t>(position, random() % 9000);
        cache.seek(static_cast<uint32_t>(position));
        break;
      default:
        break;  // go on in order
    }
    const size_t n = random() % sizeof buffer;
    const size_t got = cache.read(buffer, n);
    const size_t expected = position < bytes.size() ? std::min(n, bytes.size() - position) : 0;
    ASSERT_EQ(got, expected) << "at " << position;
    const std::string want = position < bytes.size() ? bytes.substr(position, got) : "";
    ASSERT_EQ(std::string(reinterpret_cast<char*>(buffer), got), want) << "at " << position;
    position += got;
  }
  fclose(file);
}

TEST(OldFileCache, AnEmptyFileReadsNothing) {
  ScratchDir dir;
  test_support::write_file(dir / "empty", "");
  FILE* file = fopen((dir / "empty").c_str(), "rb");
  cache.open(file);
  uint8_t buffer[16];
  EXPECT_EQ(cache.read(buffer, sizeof buffer), 0u);
  cache.seek(5000);
  EXPECT_EQ(cache.read(buffer, sizeof buffer), 0u);
  fclose(file);
}

}  // namespace
