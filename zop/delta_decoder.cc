// decode_delta on OLD's view and the installer's streams: OLD and the
// archive are read through mappings, so that a jump or a literal costs no
// system call, long stretches of OLD by reads of its stream, and NEW is
// written in large pieces.
#include "platform/files.h"
#include "zop/crc32.h"
#include "zop/delta_decode.h"
#include "zop/module_patcher.h"

namespace zop {

namespace {

// The decoder hands NEW over in 256 KiB pieces, which the stream writes out
// at once, without copying them into its own buffer. A reader behind the
// writer is told of them a MiB at a time, once they are in the file: it
// reads faster than they come, and would be woken for every piece. Every
// few MiB they are started on their way to the disk, so that the disk works
// while the rest is decoded and the flush before NEW takes its name has
// little left to do. Ahead of OLD's check (zop/check_gate.h) nothing is
// sent to the disk, and nothing more is written once OLD is refused: a
// module found installed already costs the disk nothing.
struct NewFileWriter {
  static constexpr uint64_t kTellStep = 1024 * 1024;
  static constexpr uint64_t kWriteOutStep = 8 * 1024 * 1024;
  FILE* file;
  WrittenSoFar* so_far;
  const CheckGate* gate;
  uint64_t written = 0;
  uint64_t told = 0;
  uint64_t sent = 0;

  void write(const uint8_t* from, size_t n) {
    const uint32_t verdict = gate ? gate->look() : CheckGate::kPassed;
    if (verdict == CheckGate::kFailed) return;
    written += fwrite(from, 1, n, file);
    if (so_far && written - told >= kTellStep && fflush(file) == 0) {
      so_far->announce(written);
      told = written;
    }
    if (verdict == CheckGate::kPassed && written - sent >= kWriteOutStep) {
      platform::start_writing_out(file, sent, written - sent);
      sent = written;
    }
  }
};

// The patcher's meter, behind the gate where there is one.
struct PatcherProgress {
  ModulePatcher* patcher;
  CheckGate* gate;

  void start() {
    if (shows()) patcher->start();
    else gate->started = true;
  }
  bool tick() {
    if (shows()) {
      patcher->tick();
      return true;
    }
    if (gate->look() == CheckGate::kFailed) return false;
    ++gate->held_ticks;
    return true;
  }
  void finish() {
    if (shows()) patcher->finish();
    else gate->finished = true;
  }
  // The first look that finds OLD right shows what was held back.
  bool shows() {
    if (!gate || gate->shown) return true;
    if (gate->look() != CheckGate::kPassed) return false;
    patcher->show_held_progress(gate);
    return true;
  }
};

size_t read_old(void* file, uint8_t* into, size_t n, uint64_t offset) {
  return platform::read_at(static_cast<FILE*>(file), into, n, offset);
}

// Bytes of the archive that lie behind the stream's position.
uint64_t bytes_left(FILE* stream) {
  const long here = ftell(stream);
  if (here < 0 || fseek(stream, 0, SEEK_END) != 0) return 0;
  const long end = ftell(stream);
  fseek(stream, here, SEEK_SET);
  return end > here ? static_cast<uint64_t>(end - here) : 0;
}

// What the guarded decoding works on.
struct Decoding {
  const DeltaShape* shape;
  ControlBitReader* bits;
  MemoryOld* old_file;
  MemoryLiterals* literals;
  NewFileWriter* new_file;
  PatcherProgress* progress;
};

void decode(void* context) {
  Decoding* d = static_cast<Decoding*>(context);
  decode_blocks(*d->shape, *d->bits, *d->old_file, *d->literals, *d->new_file, *d->progress);
}

}  // namespace

void ModulePatcher::decode_delta(const platform::FileView& old_view, FILE* old_stream, FILE* new_file,
                                 FILE* archive, WrittenSoFar* so_far, CheckGate* gate) {
  // The stream is loaded only as far as the archive reaches: what the header
  // claims beyond its end counts as used up, and no allocation is larger
  // than the file.
  const uint64_t available = bytes_left(archive);
  const uint32_t loadable = header.control_len < available ? header.control_len : static_cast<uint32_t>(available);
  uint8_t* control = static_cast<uint8_t*>(platform::allocate_memory(loadable ? loadable : 1));
  const uint32_t loaded = control ? static_cast<uint32_t>(fread(control, 1, loadable, archive)) : 0;
  scramble_control_stream(control, loaded, password);
  ControlBitReader bits(control, loaded);

  // An archive that cannot be mapped reads as empty: NEW then fails its
  // CRC-32. The literal area runs from its offset to the archive's end.
  platform::FileView archive_view;
  platform::map_file(archive, &archive_view);
  const uint64_t literal_start = uint64_t{module_offset} + header.literal_offset;
  const uint64_t literal_size = literal_start < archive_view.size ? archive_view.size - literal_start : 0;
  MemoryLiterals literals{archive_view.bytes + (literal_size ? literal_start : 0), static_cast<size_t>(literal_size)};
  MemoryOld old_bytes{old_view.bytes, old_view.size};
  old_bytes.read_at = read_old;
  old_bytes.file = old_stream;

  NewFileWriter new_writer{new_file, so_far, gate};
  PatcherProgress progress{this, gate};
  const DeltaShape shape{header.block_size, header.new_size, header.block_count, ticks};
  Decoding decoding{&shape, &bits, &old_bytes, &literals, &new_writer, &progress};
  // A file cut short while it is read ends decoding, before the progress
  // has finished; NEW comes out short.
  if (!platform::run_guarded(decode, &decoding)) progress.finish();
  platform::unmap_file(&archive_view);
  platform::release_memory(control);
  fflush(new_file);
  if (so_far) so_far->finish();
}

void ModulePatcher::show_held_progress(CheckGate* gate) {
  gate->shown = true;
  if (gate->started) start();
  for (uint32_t i = 0; i < gate->held_ticks; ++i) tick();
  if (gate->finished) finish();
}

}  // namespace zop
