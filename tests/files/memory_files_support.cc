// The contract's needs on the in-memory double.
#include "tests/files/file_contract.h"
#include "tests/support/memory_files.h"

namespace file_contract {

// Clears whatever an earlier test left, so a test calls it before its other steps.
void start_empty() { memory_files::reset(); }

void make_folder(const std::string& path) { memory_files::make_folder(path); }

void make_fifo(const std::string& path) { memory_files::make_special(path); }

// The answer is true even for a planted link; the real files' version can fail here.
bool make_link(const std::string& path, const std::string& target, bool planted) {
  memory_files::make_link(path, target, planted);
  return true;
}

// The mask drops any file type bits: 0100644 becomes 0644.
unsigned permission_bits(const std::string& path) { return memory_files::mode_of(path) & 07777; }

void set_permission_bits(const std::string& path, unsigned bits) { memory_files::set_mode(path, bits); }

int64_t last_write_time(const std::string& path) { return memory_files::last_write_time(path); }

void cut_short(const std::string& path, uint64_t size) { memory_files::cut_short(path, size); }

}  // namespace file_contract
