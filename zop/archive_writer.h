// The builder's side of the archive: a stub's bytes, then modules (header,
// texts, control stream, literal area), then the trailer with the absolute
// offset of every module. The header is written exactly as given, so a caller
// can also make archives that are damaged on purpose.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "zop/archive_format.h"

namespace zop {

struct ByteSpan {
  const void* data;
  size_t size;
};

struct ModuleContent {
  ByteSpan producer;
  ByteSpan old_name;
  ByteSpan new_name;
  ByteSpan comment;
  ByteSpan control;     // written as given: scramble it first for a password
  ByteSpan literals;
  uint32_t literal_gap;  // zero bytes between the control stream and the literals
};

// Sets magic, version, the four text lengths, control_len and literal_offset
// from the content; leaves every other field as it is. Returns false, touching
// nothing, when a text or the module is too long for its field.
bool lay_out_module_header(const ModuleContent& content, ModuleHeader* header);

struct ArchiveWriter {
  FILE* out;
  uint64_t position;  // bytes written so far
  uint32_t module_offsets[kMaxModules];
  unsigned module_count;
  bool failed;  // a write failed, or too many modules or too large an archive
};

// Each returns false once anything has failed; the writer then stays failed.
bool begin_archive(ArchiveWriter* writer, FILE* out, ByteSpan stub);
bool append_module(ArchiveWriter* writer, const ModuleHeader& header, const ModuleContent& content);
// The trailer that lists the modules appended so far.
ArchiveTrailer trailer_of(const ArchiveWriter& writer);
bool finish_archive(ArchiveWriter* writer, const ArchiveTrailer& trailer);

}  // namespace zop
