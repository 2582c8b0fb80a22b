// NEW rebuilt from OLD and the module's delta: the one piece of an install
// that runs on a second thread, beside the installer's checks of OLD on the
// calling thread. Everything it reads is made ready before it starts (the
// control stream loaded and unscrambled, the archive mapped), so that it
// shares nothing with the calling thread but what RebuildChannel carries.
#pragma once

#include <cstdint>
#include <cstdio>

#include "platform/patch/files.h"
#include "platform/threads.h"
#include "zop/delta_decode.h"
#include "zop/module_patcher.h"
#include "zop/rebuild_channel.h"

namespace zop {

// NEW's bytes on their way into the file. A reader behind the writer is told
// of them a MiB at a time, once they are in the file: it reads faster than
// they come, and would be woken for every piece. Once OLD is found right,
// they are started on their way to the disk every few MiB, so that the disk
// works while the rest is rebuilt and the flush before NEW takes its name has
// little left to do. Before that nothing is sent to the disk, and once OLD
// is found wrong nothing more is written: a module found installed already
// costs the disk nothing.
struct NewFileWriter {
  static constexpr uint64_t kTellStep = 1024 * 1024;
  static constexpr uint64_t kWriteOutStep = 8 * 1024 * 1024;
  FILE* file;
  RebuildChannel* channel;
  uint64_t written = 0;
  uint64_t told = 0;
  uint64_t sent = 0;

  void write(const uint8_t* from, size_t n) {
    const uint32_t verdict = channel->verdict_now();
    if (verdict == RebuildChannel::kFailed) return;
    written += fwrite(from, 1, n, file);
    if (written - told >= kTellStep && fflush(file) == 0) {
      channel->written.announce(written);
      told = written;
    }
    if (verdict == RebuildChannel::kPassed && written - sent >= kWriteOutStep) {
      platform::start_writing_out(file, sent, written - sent);
      sent = written;
    }
  }
};

// The meter's progress, told through the channel for the installer to show.
struct ToldProgress {
  RebuildChannel* channel;
  void start() { channel->tell_meter(RebuildChannel::kMeterStarted); }
  bool tick() { return channel->tell_tick(); }
  void finish() { channel->tell_meter(RebuildChannel::kMeterFinished); }
};

class Rebuild {
 public:
  Rebuild() = default;
  Rebuild(const Rebuild&) = delete;
  Rebuild& operator=(const Rebuild&) = delete;
  ~Rebuild();

  // Makes ready, on the calling thread, everything the rebuild of the
  // module whose header `patcher` has read will read: OLD mapped as `old_view` (empty
  // where it could not be) and open as `old_stream` for its long stretches,
  // and the delta from the archive stream's position (the first byte of the
  // control stream) on. The stream is loaded only as far as the archive
  // reaches: what the header claims beyond its end counts as used up, and
  // no allocation is larger than the file. NEW goes to `new_file`.
  void prepare(const ModulePatcher& patcher, const platform::FileView& old_view, FILE* old_stream, FILE* archive,
               FILE* new_file);

  // Rebuilds NEW beside the caller, telling its progress through `channel`.
  // join() must follow.
  void start();
  void join() { platform::join(&beside_); }

  // Rebuilds NEW on this thread, telling `progress` of it (start(), tick()
  // that says whether to go on, finish(), each of start and finish once). A
  // file cut short while it is read ends the rebuild, and NEW comes out
  // short.
  template <class Progress>
  void run(Progress& progress) {
    Running<Progress> running{this, &progress};
    if (!platform::run_guarded(run_guarded_work<Progress>, &running)) progress.finish();
    fflush(writer_.file);
    channel.written.finish();
  }

  RebuildChannel channel;

 private:
  template <class Progress>
  struct Running {
    Rebuild* rebuild;
    Progress* progress;
  };
  template <class Progress>
  static void run_guarded_work(void* context) {
    Running<Progress>* r = static_cast<Running<Progress>*>(context);
    decode_blocks(r->rebuild->shape_, r->rebuild->bits_, r->rebuild->old_, r->rebuild->literals_, r->rebuild->writer_,
                  *r->progress, r->rebuild->staging_);
  }
  static void run_beside(void* self);

  uint8_t* control_ = nullptr;
  // NEW's staging memory, held here: a rebuild abandoned on a lost page
  // returns no memory of its own.
  uint8_t* staging_ = nullptr;
  platform::FileView archive_view_{nullptr, 0};
  DeltaShape shape_{};
  ControlBitReader bits_{nullptr, 0};
  MemoryOld old_{nullptr, 0};
  MemoryLiterals literals_{nullptr, 0};
  NewFileWriter writer_{nullptr, &channel};
  ToldProgress told_{&channel};
  platform::Beside beside_{};
};

}  // namespace zop
