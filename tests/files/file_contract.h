// What the file contract tests need beyond platform/patch/files.h, done once for
// the real files and once for the in-memory double.
#pragma once

#include <cstdint>
#include <string>

namespace file_contract {

// Starts every test on an empty folder (the real files: a fresh scratch
// folder that becomes the current one).
void start_empty();
void make_folder(const std::string& path);
void make_fifo(const std::string& path);
// A symbolic link to `target`, made by the user running the test or, where
// `planted`, given to another user; false where it cannot be made so.
bool make_link(const std::string& path, const std::string& target, bool planted);
unsigned permission_bits(const std::string& path);
void set_permission_bits(const std::string& path, unsigned bits);
int64_t last_write_time(const std::string& path);
// Cuts the file at `path` to `size` bytes in place, as another program may
// while the installer reads it.
void cut_short(const std::string& path, uint64_t size);

}  // namespace file_contract
