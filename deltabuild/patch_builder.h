// Builds a self-applying patch: the stub, one module per source, the
// trailer. The patch is written to a temporary file beside the output, read
// back and checked module by module, and only then renamed into place with
// the run bit set. The same inputs give the same bytes.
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
  std::string comment;
  EncoderSettings encoder;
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

// Throws BuildError, naming the file and the problem, when a limit of the
// format is reached, an input cannot be read or the output cannot be
// written; no temporary file is left behind then.
void build_patch(const std::vector<ModuleSource>& sources, const PatchSettings& settings,
                 const std::filesystem::path& output, const BuildListener& listener);

// Refuses a stub that already ends in a valid trailer: a patch program with
// an archive cannot carry a second one.
void check_stub(const std::vector<uint8_t>& stub, const std::string& stub_name);

// Refuses a password that cannot protect a module (CRC-32 of 0) or that the
// patch program cannot take (longer than its buffer).
void check_password(const std::string& password);

}  // namespace deltabuild
