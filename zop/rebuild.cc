/*
 * Readies the inputs of a rebuild and starts it on a second thread. prepare() loads and
 * unscrambles the control stream, then maps the archive for the literals and fills the members
 * that run() decodes with. start() comes after it, and join() before the object goes away, as the
 * thread works on these same members.
 */
#include "zop/rebuild.h"

#include "zop/crc32.h"

namespace zop {

namespace {

size_t read_old(void* file, uint8_t* into, size_t n, uint64_t offset) {
  return platform::read_at(static_cast<FILE*>(file), into, n, offset);
}

// Bytes of the archive that lie behind the stream's position.
uint64_t bytes_left(FILE* stream) {
  const long here = ftell(stream);
  if (here < 0 || fseek(stream, 0, SEEK_END) != 0) return 0;
  const long end = ftell(stream);
  // The position is put back because prepare() reads the control stream from there.
  fseek(stream, here, SEEK_SET);
  return end > here ? static_cast<uint64_t>(end - here) : 0;
}

}  // namespace

Rebuild::~Rebuild() {
  platform::unmap_file(&archive_view_);
  platform::release_memory(control_);
  platform::release_memory(staging_);
}

void Rebuild::prepare(const ModulePatcher& patcher, const platform::FileView& old_view, FILE* old_stream,
                      FILE* archive, FILE* new_file) {
  const ModuleHeader& header = patcher.header;
  const uint64_t available = bytes_left(archive);
  // A header that claims 5000 bytes where 1200 are left loads 1200.
  const uint32_t loadable = header.control_len < available ? header.control_len : static_cast<uint32_t>(available);
  control_ = static_cast<uint8_t*>(platform::allocate_memory(loadable ? loadable : 1));
  // Without memory nothing is loaded, and the bit reader starts out empty.
  const uint32_t loaded = control_ ? static_cast<uint32_t>(fread(control_, 1, loadable, archive)) : 0;
  scramble_control_stream(control_, loaded, patcher.password);
  bits_ = ControlBitReader(control_, loaded);

  // An archive that cannot be mapped reads as empty: NEW then fails its
  // CRC-32. The literal area runs from its offset to the archive's end.
  platform::map_file(archive, &archive_view_);
  const uint64_t literal_start = uint64_t{patcher.module_offset} + header.literal_offset;
  // An offset at or past the archive's end leaves no literals, and the pointer below then stays at
  // the view's start.
  const uint64_t literal_size = literal_start < archive_view_.size ? archive_view_.size - literal_start : 0;
  literals_ = MemoryLiterals{archive_view_.bytes + (literal_size ? literal_start : 0), static_cast<size_t>(literal_size)};
  old_ = MemoryOld{old_view.bytes, old_view.size};
  old_.read_at = read_old;
  old_.file = old_stream;
  writer_.file = new_file;
  staging_ = static_cast<uint8_t*>(platform::allocate_memory(decoding::kStagingSize + decoding::kStagingSlack));
  shape_ = DeltaShape{header.block_size, header.new_size, header.block_count, patcher.ticks};
}

void Rebuild::run_beside(void* self) {
  Rebuild* rebuild = static_cast<Rebuild*>(self);
  rebuild->run(rebuild->told_);
}

void Rebuild::start() { platform::start_beside(&beside_, run_beside, this); }

}  // namespace zop
