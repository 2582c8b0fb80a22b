// The standard CRC-32 (reflected polynomial 0xEDB88320, check value
// 0xCBF43926 for "123456789"), kept as a running value that starts at 0 and is
// the finished CRC after the last byte, so a file can be fed in pieces.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "platform/patch/files.h"
#include "zop/written_so_far.h"

namespace zop {

uint32_t crc32_update(int c, uint32_t running);
// The same over a whole buffer; equal to crc32_update byte by byte.
uint32_t crc32_update_bytes(const void* data, size_t size, uint32_t running);

uint32_t crc32_of_string(const char* text);

// CRC-32 of the bytes of the file a stream is open on, from its start to
// its end as it was when the sum began (a large file's two halves at once,
// on two threads), read past the stream's buffer. A read error, or the file
// cut short while it is summed, ends the sum as the end does. One sum at a
// time: the reads go into buffers of its own.
uint32_t crc32_of_stream(FILE* stream);

// CRC-32 of a file while it is written, read behind its writer: what the
// writer has announced as in the file, then, once it has finished, on to the
// file's end. A read that comes up short ends the sum there. `on_change`,
// where given, is called with `context` whenever the writer's count has
// moved on, and once more at the end: the caller shows what the writer told.
// Shares its buffers with crc32_of_stream: not while one runs.
uint32_t crc32_behind_writer(FILE* stream, WrittenSoFar* writer, void (*on_change)(void*) = nullptr,
                             void* context = nullptr);

// The password's key value; its low byte scrambles the control stream.
uint32_t scramble_key_of(const char* password);

// XORs every byte with the low byte of scramble_key_of(password): scrambles
// a control stream, and is its own inverse.
void scramble_control_stream(uint8_t* bytes, size_t size, const char* password);

}  // namespace zop
