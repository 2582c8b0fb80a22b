// The builder's read-back check on a patch that build_patch wrote: it passes
// the patch as written, and refuses it, naming the module, once one byte of a
// module's delta has changed on the way to the disk.
#include "deltabuild/patch_check.h"

#include <gtest/gtest.h>

#include "deltabuild/build_error.h"
#include "deltabuild/patch_builder.h"
#include "tests/support/program_runner.h"
#include "tests/support/test_patch.h"
#include "zop/archive_format.h"

namespace {

using namespace test_support;
using deltabuild::ModuleSource;

class PatchCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"a.bin", "b.bin"}) {
      const Bytes old_bytes = sample_bytes(40000, name[0]);
      Bytes new_bytes = old_bytes;
      for (size_t at = 500; at < new_bytes.size(); at += 4000) new_bytes[at] ^= 0x5A;
      const Bytes inserted = sample_bytes(3000, name[0] + 100);
      new_bytes.insert(new_bytes.begin() + 20000, inserted.begin(), inserted.end());
      write_file(dir / ("old-" + std::string(name)), std::string(old_bytes.begin(), old_bytes.end()));
      write_file(dir / ("new-" + std::string(name)), std::string(new_bytes.begin(), new_bytes.end()));
      ModuleSource source;
      source.old_source = dir / ("old-" + std::string(name));
      source.new_source = dir / ("new-" + std::string(name));
      source.old_name = source.new_name = name;
      sources.push_back(source);
    }
    settings.stub = to_bytes("a stand-in for the patch program");
    settings.producer = "Check";
    deltabuild::build_patch(sources, settings, dir / "patch.run", {});
    written = read_file(dir / "patch.run");
  }

  struct Stretch {
    size_t begin, end;
  };
  // Where module m's control stream and literal area lie in the written patch.
  Stretch control_of(size_t m) {
    return {start_of(m) + zop::control_stream_offset(header_of(m)), literals_of(m).begin};
  }
  Stretch literals_of(size_t m) {
    const size_t end = m + 1 < sources.size() ? start_of(m + 1) : written.size() - zop::kTrailerSize;
    return {start_of(m) + header_of(m).literal_offset, end};
  }

  // The message of check_patch_file on the written patch with one byte
  // changed at `at`, or "" when it passes.
  std::string check_with_byte_changed(size_t at) {
    std::string damaged = written;
    damaged[at] = static_cast<char>(damaged[at] ^ 0xFF);
    write_file(dir / "damaged.run", damaged);
    try {
      deltabuild::check_patch_file(dir / "damaged.run", settings, sources);
    } catch (const deltabuild::BuildError& error) {
      return error.what();
    }
    return "";
  }

  ScratchDir dir;
  std::vector<ModuleSource> sources;
  deltabuild::PatchSettings settings;
  std::string written;

 private:
  size_t start_of(size_t m) {
    zop::ArchiveTrailer trailer;
    zop::decode_trailer(reinterpret_cast<const uint8_t*>(written.data() + written.size() - zop::kTrailerSize),
                        &trailer);
    return trailer.module_offsets[m];
  }
  zop::ModuleHeader header_of(size_t m) {
    zop::ModuleHeader header;
    zop::decode_module_header(reinterpret_cast<const uint8_t*>(written.data() + start_of(m)), &header);
    return header;
  }
};

TEST_F(PatchCheck, TheWrittenPatchPasses) {
  EXPECT_NO_THROW(deltabuild::check_patch_file(dir / "patch.run", settings, sources));
}

TEST_F(PatchCheck, AByteChangedInADeltaNamesItsModule) {
  for (size_t m = 0; m < sources.size(); ++m) {
    const std::string module = "module " + std::to_string(m + 1) + " (" + sources[m].new_name + ")";
    for (const Stretch& part : {control_of(m), literals_of(m)}) {
      ASSERT_LT(part.begin, part.end) << module;
      for (const size_t at : {part.begin, (part.begin + part.end) / 2, part.end - 1}) {
        const std::string message = check_with_byte_changed(at);
        EXPECT_NE(message.find(module), std::string::npos) << "byte " << at << " of " << module << ": " << message;
      }
    }
  }
}

}  // namespace
