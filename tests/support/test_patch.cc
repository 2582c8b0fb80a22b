/*
 * Turns test modules into whole patches. module_for has simple_delta encode NEW against OLD;
 * write_archive then scrambles the control stream where a password is set, fills each header and
 * writes stub, modules and trailer in that order. patch_bytes and write_patch share it and differ
 * in the stream they pass: a temporary one read back into memory, or a named file. noise and
 * sample_bytes supply seeded input.
 */
#include "tests/support/test_patch.h"

#include <cstdio>
#include <cstring>
#include <random>
#include <stdexcept>

#include "tests/support/program_runner.h"
#include "zop/archive_writer.h"
#include "zop/crc32.h"

namespace test_support {

namespace fs = std::filesystem;

Bytes to_bytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

// The last block may be short: 150 bytes in blocks of 64 give lengths 64, 64 and 22. block_size
// must be above 0, as it is the loop's step.
Delta simple_delta(const Bytes& old_bytes, const Bytes& new_bytes, uint16_t block_size) {
  Delta delta;
  delta.block_size = block_size;
  ControlStreamBuilder control;
  size_t cursor = 0;  // OLD's read position
  for (size_t at = 0; at < new_bytes.size(); at += block_size) {
    const size_t length = std::min<size_t>(block_size, new_bytes.size() - at);
    if (cursor + length <= old_bytes.size() &&
        std::equal(new_bytes.begin() + at, new_bytes.begin() + at + length, old_bytes.begin() + cursor)) {
      control.write_kind(0);
      cursor += length;
    } else {
      // The cursor stays put, as a decoder's OLD position does for literal blocks. Blocks inserted
      // into NEW therefore still let the following ones match, while a block changed in place
      // leaves later blocks compared with the OLD bytes it replaced.
      control.write_kind(3);
      delta.literals.insert(delta.literals.end(), new_bytes.begin() + at, new_bytes.begin() + at + length);
    }
    ++delta.block_count;
  }
  delta.control = control.bytes();
  return delta;
}

// The delta is made here, but sizes and checksums only when the archive is written: changing
// new_bytes afterwards leaves the delta as it was.
TestModule module_for(const std::string& old_name, const std::string& new_name, const Bytes& old_bytes,
                      const Bytes& new_bytes) {
  TestModule m;
  m.old_name = old_name;
  m.new_name = new_name;
  m.old_bytes = old_bytes;
  m.new_bytes = new_bytes;
  m.delta = simple_delta(old_bytes, new_bytes);
  return m;
}

namespace {

bool write_archive(FILE* out, const std::vector<TestModule>& modules, const std::string& stub_bytes,
                   int64_t count_word) {
  zop::ArchiveWriter writer;
  zop::begin_archive(&writer, out, {stub_bytes.data(), stub_bytes.size()});
  for (const TestModule& m : modules) {
    // Scrambling works in place, so it gets a copy and the caller's module can be written again.
    Bytes control = m.delta.control;
    if (!m.password.empty()) zop::scramble_control_stream(control.data(), control.size(), m.password.c_str());
    const zop::ModuleContent content{{m.producer.data(), m.producer.size()},
                                     {m.old_name.data(), m.old_name.size()},
                                     {m.new_name.data(), m.new_name.size()},
                                     {m.comment.data(), m.comment.size()},
                                     {control.data(), control.size()},
                                     {m.delta.literals.data(), m.delta.literals.size()},
                                     m.literal_gap};
    zop::ModuleHeader header = {};
    if (!zop::lay_out_module_header(content, &header)) throw std::runtime_error("module does not fit");
    header.old_crc = zop::crc32_update_bytes(m.old_bytes.data(), m.old_bytes.size(), 0);
    header.new_crc = zop::crc32_update_bytes(m.new_bytes.data(), m.new_bytes.size(), 0);
    header.new_size = static_cast<uint32_t>(m.new_bytes.size());
    header.block_size = m.delta.block_size;
    header.block_count = m.delta.block_count;
    header.modify_time = m.modify_time;
    header.password_crc = m.password.empty() ? 0 : zop::crc32_of_string(m.password.c_str());
    // Nothing here recomputes a field after this call, so the damage reaches append_module as
    // made.
    if (m.damage) m.damage(&header);
    zop::append_module(&writer, header, content);
  }
  zop::ArchiveTrailer trailer = zop::trailer_of(writer);
  // The parameter is wider than the field so that all 32-bit values, 0xFFFFFFFF included, can be
  // forced while a negative one keeps the writer's own trailer.
  if (count_word >= 0) trailer.count_word = static_cast<uint32_t>(count_word);
  return zop::finish_archive(&writer, trailer);
}

}  // namespace

Bytes patch_bytes(const std::vector<TestModule>& modules, const std::string& stub_bytes, int64_t count_word) {
  FILE* out = tmpfile();
  if (!out || !write_archive(out, modules, stub_bytes, count_word)) throw std::runtime_error("cannot write a patch");
  // The position after the last write is the archive's length. The rewind is also what allows
  // reading on a stream that was just written.
  Bytes bytes(static_cast<size_t>(ftell(out)));
  rewind(out);
  const size_t got = fread(bytes.data(), 1, bytes.size(), out);
  fclose(out);
  if (got != bytes.size()) throw std::runtime_error("cannot read a patch back");
  return bytes;
}

void write_patch(const fs::path& path, const std::vector<TestModule>& modules, const fs::path& stub,
                 int64_t count_word) {
  FILE* out = fopen(path.string().c_str(), "wb");
  if (!out) throw std::runtime_error("cannot create " + path.string());
  const bool written = write_archive(out, modules, read_file(stub), count_word);
  // Closing comes first in the test so that it happens even after a failed write; buffered bytes
  // may also fail only at this point.
  if (fclose(out) != 0 || !written) throw std::runtime_error("cannot write " + path.string());
  // This replaces the mode with 0750.
  fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
}

std::string noise(size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

// A round adds up to 39 equal bytes, 43 characters of text or 63 random bytes, and may add none.
// The last round can overshoot, so the result is cut to size.
Bytes sample_bytes(size_t size, uint32_t seed) {
  std::mt19937 random(seed);
  Bytes bytes;
  bytes.reserve(size);
  static const char kWords[] = "deltarun module patch block literal control ";
  while (bytes.size() < size) {
    switch (random() % 3) {
      case 0: bytes.insert(bytes.end(), random() % 40, static_cast<uint8_t>(random())); break;
      case 1: bytes.insert(bytes.end(), kWords, kWords + random() % (sizeof kWords - 1)); break;
      default:
        for (int i = random() % 64; i > 0; --i) bytes.push_back(static_cast<uint8_t>(random()));
    }
  }
  bytes.resize(size);
  return bytes;
}

}  // namespace test_support
