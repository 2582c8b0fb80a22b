/*
 * Writes an archive strictly front to back, without seeking. The calls go begin_archive,
 * append_module for each module, then finish_archive with a trailer, usually from trailer_of;
 * lay_out_module_header prepares a header beforehand. They share the ArchiveWriter, whose running
 * position supplies the module offsets and whose failed flag turns later writes into no-ops, so
 * intermediate results need no checking.
 */
#include "zop/archive_writer.h"

#include <cstring>


namespace zop {

namespace {

bool write_bytes(ArchiveWriter* w, const void* data, size_t size) {
  if (w->failed) return false;
  if (size > 0 && fwrite(data, 1, size, w->out) != size) w->failed = true;
  // Advances even when the write fails, so the position only counts while `failed` is false.
  w->position += size;
  return !w->failed;
}

bool write_zeros(ArchiveWriter* w, size_t size) {
  static const uint8_t zeros[4096] = {};
  while (size > 0 && !w->failed) {
    const size_t step = size < sizeof zeros ? size : sizeof zeros;
    write_bytes(w, zeros, step);
    size -= step;
  }
  return !w->failed;
}

}  // namespace

bool lay_out_module_header(const ModuleContent& c, ModuleHeader* h) {
  // The length fields' own widths: a comment longer than the patch program
  // keeps is still stored whole.
  if (c.producer.size > UINT8_MAX || c.old_name.size > UINT8_MAX || c.new_name.size > UINT8_MAX ||
      c.comment.size > UINT16_MAX || c.control.size > UINT32_MAX)
    return false;
  // Work on a copy, so that the late return below leaves the caller's header untouched.
  ModuleHeader laid = *h;
  memcpy(laid.magic, kMagic, kMagicSize);
  memset(laid.version, 0, kVersionSize);
  // Copies five bytes, NUL included; the sixth stays zero from the memset.
  memcpy(laid.version, kFormatVersion, sizeof kFormatVersion);
  laid.producer_len = static_cast<uint8_t>(c.producer.size);
  laid.old_name_len = static_cast<uint8_t>(c.old_name.size);
  laid.new_name_len = static_cast<uint8_t>(c.new_name.size);
  laid.comment_len = static_cast<uint16_t>(c.comment.size);
  laid.control_len = static_cast<uint32_t>(c.control.size);
  // The text lengths must be set by now, as control_stream_offset reads them. Texts of 19 bytes,
  // 100 control bytes and a gap of 8 give 147 + 100 + 8 = 255, counted from the module's start.
  const uint64_t literal_offset = uint64_t{control_stream_offset(laid)} + c.control.size + c.literal_gap;
  if (literal_offset > UINT32_MAX) return false;
  laid.literal_offset = static_cast<uint32_t>(literal_offset);
  *h = laid;
  return true;
}

bool begin_archive(ArchiveWriter* w, FILE* out, ByteSpan stub) {
  memset(w, 0, sizeof *w);
  w->out = out;
  return write_bytes(w, stub.data, stub.size);
}

bool append_module(ArchiveWriter* w, const ModuleHeader& header, const ModuleContent& c) {
  if (w->module_count >= kMaxModules || w->position > UINT32_MAX) w->failed = true;
  if (w->failed) return false;
  // Taken before the header is written, while the position is still the module's first byte.
  w->module_offsets[w->module_count++] = static_cast<uint32_t>(w->position);
  uint8_t raw[kHeaderSize];
  encode_module_header(header, raw);
  write_bytes(w, raw, sizeof raw);
  const ByteSpan* const parts[] = {&c.producer, &c.old_name, &c.new_name, &c.comment, &c.control};
  for (const ByteSpan* part : parts) write_bytes(w, part->data, part->size);
  write_zeros(w, c.literal_gap);
  return write_bytes(w, c.literals.data, c.literals.size);
}

ArchiveTrailer trailer_of(const ArchiveWriter& w) {
  ArchiveTrailer trailer = {};
  // Slots beyond the count are zero, since begin_archive cleared the writer.
  memcpy(trailer.module_offsets, w.module_offsets, sizeof trailer.module_offsets);
  trailer.count_word = trailer_count_word(w.module_count);
  return trailer;
}

bool finish_archive(ArchiveWriter* w, const ArchiveTrailer& trailer) {
  uint8_t raw[kTrailerSize];
  encode_trailer(trailer, raw);
  if (!write_bytes(w, raw, sizeof raw)) return false;
  // Buffered bytes may reach the file only now, so a write error can first show here. The stream
  // stays open.
  if (fflush(w->out) != 0) w->failed = true;
  return !w->failed;
}

}  // namespace zop
