/*
 * Reads a written patch back from disk and compares it with the settings and sources it was built
 * from: the stub, the trailer, then module by module. Earlier checks establish the bounds that
 * later reads rely on, so their order matters. The first mismatch throws a BuildError that names
 * the patch and, within a module, that module. Each module must finally rebuild NEW from OLD.
 */
#include "deltabuild/patch_check.h"

#include <cstring>

#include "deltabuild/build_error.h"
#include "deltabuild/delta_check.h"
#include "deltabuild/file_bytes.h"
#include "deltabuild/patch_builder.h"
#include "zop/archive_format.h"
#include "zop/crc32.h"

namespace deltabuild {

namespace fs = std::filesystem;

namespace {

bool text_at(const FileBytes& bytes, uint64_t at, const std::string& text) {
  return at + text.size() <= bytes.size() && memcmp(bytes.data() + at, text.data(), text.size()) == 0;
}

}  // namespace

void check_patch_file(const fs::path& patch, const PatchSettings& settings,
                      const std::vector<ModuleSource>& sources) {
  const FileBytes bytes(*SourceFile::at_path(patch, "written patch"));
  auto fail = [&](const std::string& what) { throw BuildError(patch.string() + ": written patch is wrong: " + what); };
  // The size test comes first: it keeps both the stub comparison and the trailer read below inside
  // the file.
  if (bytes.size() < settings.stub.size() + zop::kTrailerSize ||
      !std::equal(settings.stub.begin(), settings.stub.end(), bytes.data()))
    fail("the stub is not intact");

  zop::ArchiveTrailer trailer;
  zop::decode_trailer(bytes.data() + bytes.size() - zop::kTrailerSize, &trailer);
  // Must hold before the loop, which takes one trailer offset per source.
  if (zop::trailer_module_count(trailer.count_word) != sources.size()) fail("the trailer's module count");
  const uint64_t archive_end = bytes.size() - zop::kTrailerSize;

  for (size_t m = 0; m < sources.size(); ++m) {
    const ModuleSource& source = sources[m];
    const std::string which = "module " + std::to_string(m + 1) + " (" + source.new_name + "): ";
    const std::string& comment = m == 0 ? settings.comment : std::string();
    const uint64_t start = trailer.module_offsets[m];
    // A module ends where the next one starts: of three, the first ends at module_offsets[1] and
    // the last at the trailer.
    const uint64_t end = m + 1 < sources.size() ? trailer.module_offsets[m + 1] : archive_end;
    if (start < settings.stub.size() || end > archive_end || start + zop::kHeaderSize > end) fail(which + "its offset");

    zop::ModuleHeader header;
    zop::decode_module_header(bytes.data() + start, &header);
    if (!zop::magic_is_exact(header) || !zop::version_is_supported(header)) fail(which + "magic or version");
    // Lengths are compared one by one because the texts are then compared joined: "ab" with "c"
    // would otherwise pass for "a" with "bc".
    if (header.producer_len != settings.producer.size() || header.old_name_len != source.old_name.size() ||
        header.new_name_len != source.new_name.size() || header.comment_len != comment.size())
      fail(which + "its text lengths");
    if (!text_at(bytes, start + zop::kHeaderSize,
                 settings.producer + source.old_name + source.new_name + comment))
      fail(which + "its texts");
    const uint64_t at = start + zop::control_stream_offset(header);
    const uint32_t expected_password_crc =
        settings.password.empty() ? 0 : zop::crc32_of_string(settings.password.c_str());
    if (header.password_crc != expected_password_crc) fail(which + "its password");
    const uint64_t literals_at = start + header.literal_offset;
    // The control stream must end exactly where the literals begin; the literals take the rest of
    // the module and may be empty.
    if (at + header.control_len != literals_at || literals_at > end) fail(which + "its control stream's place");
    if (header.block_size < 1 || header.block_size > zop::kMaxBlockSize) fail(which + "its block size");

    // A copy, because the scrambling works in place: the call the builder used to scramble the
    // stream is applied again to undo it.
    std::vector<uint8_t> control(bytes.data() + at, bytes.data() + literals_at);
    zop::scramble_control_stream(control.data(), control.size(), settings.password.c_str());
    const DeltaView delta{header.block_size, header.block_count,         control.data(),
                          control.size(),    bytes.data() + literals_at, end - literals_at};

    // Read again, not taken from the builder's memory, so a file that changed since it was encoded
    // shows up as a different CRC-32 or size.
    const FileBytes old_bytes(*open_source(source, Side::kOld));
    const FileBytes new_bytes(*open_source(source, Side::kNew));
    if (header.old_crc != zop::crc32_update_bytes(old_bytes.data(), old_bytes.size(), 0) ||
        header.new_crc != zop::crc32_update_bytes(new_bytes.data(), new_bytes.size(), 0) ||
        header.new_size != new_bytes.size())
      fail(which + "its CRC-32 values or size; did a file change while the patch was built?");
    if (!delta_rebuilds_new(delta, old_bytes.data(), static_cast<uint32_t>(old_bytes.size()), new_bytes.data(),
                            static_cast<uint32_t>(new_bytes.size())))
      fail(which + "it does not rebuild NEW from OLD");
  }
}

}  // namespace deltabuild
