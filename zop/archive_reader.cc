/*
 * Loads a module front to back: read_module_header seeks to it, and read_module_texts must follow
 * with the stream still right behind that header.
 */
#include "zop/archive_reader.h"

#include <cstring>

namespace zop {

void read_module_header(FILE* archive, uint32_t offset, ModuleHeader* header) {
  uint8_t raw[kHeaderSize] = {};
  if (fseek(archive, static_cast<long>(offset), SEEK_SET) == 0) {
    const size_t got = fread(raw, 1, sizeof raw, archive);
    if (got < sizeof raw) memset(raw, 0, sizeof raw);
  }
  decode_module_header(raw, header);
}

void read_text(FILE* archive, uint32_t length, char* text, size_t capacity) {
  // `capacity` must be at least 1, or the subtraction wraps.
  const size_t kept = length < capacity - 1 ? length : capacity - 1;
  const size_t got = fread(text, 1, kept, archive);
  memset(text + got, 0, capacity - got);
  // A 3000-byte comment keeps 2047 bytes and skips 953, so the next text starts in the right
  // place.
  if (length > kept) fseek(archive, static_cast<long>(length - kept), SEEK_CUR);
}

void read_module_texts(FILE* archive, const ModuleHeader& header, const ModuleTexts& texts) {
  read_text(archive, header.producer_len, texts.producer, kNameCapacity);
  read_text(archive, header.old_name_len, texts.old_name, kNameCapacity);
  read_text(archive, header.new_name_len, texts.new_name, kNameCapacity);
  read_text(archive, header.comment_len, texts.comment, kCommentCapacity);
}

}  // namespace zop
