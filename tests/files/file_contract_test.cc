// What the installer may rely on from its file services. The same tests run
// on the real files and on the in-memory double, so that what the double
// lets a test reach is what a real disk does.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/files.h"
#include "tests/files/file_contract.h"

namespace {

class FileContract : public ::testing::Test {
 protected:
  void SetUp() override { file_contract::start_empty(); }

  static bool write(const char* path, const std::string& bytes) {
    FILE* f = platform::open_file(path, "wb");
    if (!f) return false;
    const bool written = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return fclose(f) == 0 && written;
  }
  static std::string read(const char* path) {
    FILE* f = platform::open_file(path, "rb");
    if (!f) return "<cannot open>";
    std::string bytes;
    char buffer[7];  // odd-sized: reads that end inside it
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, f)) > 0) bytes.append(buffer, got);
    fclose(f);
    return bytes;
  }
};

TEST_F(FileContract, WritesReadBackAndCreateOrEmpty) {
  EXPECT_EQ(platform::open_file("A", "rb"), nullptr) << "reading needs an existing file";
  EXPECT_FALSE(platform::path_exists("A"));
  ASSERT_TRUE(write("A", "a longer first content"));
  EXPECT_TRUE(platform::path_exists("A"));
  EXPECT_EQ(read("A"), "a longer first content");
  ASSERT_TRUE(write("A", "short"));
  EXPECT_EQ(read("A"), "short") << "writing empties an existing file";
  ASSERT_TRUE(write("E", ""));
  EXPECT_EQ(read("E"), "");
}

TEST_F(FileContract, SeeksAnywhereAndReadsStopAtTheEnd) {
  ASSERT_TRUE(write("A", "0123456789"));
  FILE* f = platform::open_file("A", "rb");
  ASSERT_NE(f, nullptr);
  char bytes[8] = {};
  ASSERT_EQ(fseek(f, 6, SEEK_SET), 0);
  EXPECT_EQ(fread(bytes, 1, 8, f), 4u);
  EXPECT_EQ(std::string(bytes, 4), "6789");
  ASSERT_EQ(fseek(f, 0, SEEK_END), 0);
  EXPECT_EQ(ftell(f), 10);
  ASSERT_EQ(fseek(f, 100, SEEK_SET), 0) << "a seek may go beyond the end";
  EXPECT_EQ(fread(bytes, 1, 8, f), 0u);
  ASSERT_EQ(fseek(f, 2, SEEK_SET), 0);
  EXPECT_EQ(getc(f), '2');
  fclose(f);
}

TEST_F(FileContract, FoldersExistButTakeNoWrites) {
  file_contract::make_folder("D");
  EXPECT_TRUE(platform::path_exists("D"));
  EXPECT_EQ(platform::open_file("D", "wb"), nullptr);
  EXPECT_EQ(platform::open_file("missing/A", "wb"), nullptr) << "no folder of that name";
  ASSERT_TRUE(write("D/A", "in a folder"));
  EXPECT_EQ(read("D/A"), "in a folder");
}

TEST_F(FileContract, MovesNeverReplace) {
  ASSERT_TRUE(write("A", "a"));
  ASSERT_TRUE(write("B", "b"));
  EXPECT_FALSE(platform::move_without_replacing("A", "B"));
  EXPECT_EQ(read("A"), "a");
  EXPECT_EQ(read("B"), "b");
  EXPECT_FALSE(platform::move_without_replacing("missing", "C"));
  EXPECT_FALSE(platform::move_without_replacing("A", "missing/A"));
  ASSERT_TRUE(platform::move_without_replacing("A", "C"));
  EXPECT_FALSE(platform::path_exists("A"));
  EXPECT_EQ(read("C"), "a");
}

TEST_F(FileContract, AMovedFileStaysOpen) {
  ASSERT_TRUE(write("A", "kept"));
  FILE* f = platform::open_file("A", "rb");
  ASSERT_NE(f, nullptr);
  ASSERT_TRUE(platform::move_without_replacing("A", "B"));
  char bytes[4] = {};
  EXPECT_EQ(fread(bytes, 1, 4, f), 4u);
  EXPECT_EQ(std::string(bytes, 4), "kept");
  fclose(f);
}

TEST_F(FileContract, StampsAndPermissionBits) {
  ASSERT_TRUE(write("A", "a"));
  ASSERT_TRUE(write("B", "b"));
  EXPECT_TRUE(platform::set_last_write_time("A", 946684800));
  EXPECT_EQ(file_contract::last_write_time("A"), 946684800);
  EXPECT_FALSE(platform::set_last_write_time("missing", 946684800));
  file_contract::set_permission_bits("A", 04751);
  EXPECT_TRUE(platform::copy_permission_bits("A", "B"));
  EXPECT_EQ(file_contract::permission_bits("B"), 04751u);
  EXPECT_FALSE(platform::copy_permission_bits("missing", "B"));
}

TEST_F(FileContract, MemoryIsUsableAndReleased) {
  char* memory = static_cast<char*>(platform::allocate_memory(4096));
  ASSERT_NE(memory, nullptr);
  memory[0] = memory[4095] = 'x';
  platform::release_memory(memory);
  platform::release_memory(nullptr);
}

}  // namespace
