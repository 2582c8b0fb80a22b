// Builds a self-applying patch: the stub, one module per source, the
// trailer; or, where one patch cannot hold every module, several that are run
// one after the other. Each patch is written to a temporary file beside its
// name, read back and checked module by module, and only then renamed into
// place with the run bit set. The same inputs give the same bytes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "deltabuild/encoder.h"
#include "deltabuild/module_source.h"

namespace deltabuild {

struct PatchSettings {
  std::vector<uint8_t> stub;  // the patch program, without an archive
  std::string password;       // empty: modules are not protected
  std::string producer;
  std::string comment;         // stored in the first module of each patch
  EncoderSettings encoder;
  bool split = false;          // more modules than one patch holds make several patches
};

// What one written patch holds.
struct WrittenPatch {
  std::filesystem::path path;
  size_t modules = 0;
  uint64_t size = 0;       // the whole file
  uint64_t payload = 0;    // the modules: the file without the stub and the trailer
  uint64_t new_bytes = 0;  // the NEW files its modules make
};

// What -v prints about a module.
struct ModuleReport {
  std::string old_name;
  std::string new_name;
  uint64_t old_size = 0;
  uint64_t new_size = 0;
  uint32_t block_size = 0;
  uint32_t kind_counts[4] = {};
  uint64_t payload = 0;  // header, texts, control stream and literals
  bool literal_only = false;
};

struct BuildListener {
  std::function<void(const std::string& label, double fraction)> progress;
  std::function<void(const ModuleReport&)> module_done;
};

// The patches in the order they are to be run: `output`, then `output`.2,
// `output`.3 and so on, made only with settings.split. The sources stay in
// their order. Throws BuildError, naming the file and the problem, when a
// limit of the format is reached (with the advice to split where that helps),
// an input cannot be read or a patch cannot be written; no temporary file is
// left behind then, and none of the patches is put in place.
std::vector<WrittenPatch> build_patch(const std::vector<ModuleSource>& sources, const PatchSettings& settings,
                                      const std::filesystem::path& output, const BuildListener& listener);

// The name of the patch at `index` (from 0) of a split build.
std::filesystem::path split_patch_name(const std::filesystem::path& output, size_t index);

// Refuses a stub that already ends in a valid trailer: a patch program with
// an archive cannot carry a second one.
void check_stub(const std::vector<uint8_t>& stub, const std::string& stub_name);

// Refuses a password that cannot protect a module (CRC-32 of 0) or that the
// patch program cannot take (longer than its buffer).
void check_password(const std::string& password);

}  // namespace deltabuild
