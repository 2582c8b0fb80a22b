// deltabuild's command line: what to build, from what, and how.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace deltabuild {

struct BuildOptions {
  std::string output;                   // -o: the patch to write
  std::vector<std::string> sources;     // OLD NEW pairs, files or folders
  std::optional<std::string> as_name;   // --as: recorded name of a single file pair
  std::vector<std::string> manifests;   // --from
  std::optional<std::string> stub;      // --stub; else the deltarun beside deltabuild
  std::string target;                   // --target: "linux" or "windows"; empty: where deltabuild runs
  std::optional<std::string> password_file;
  std::optional<std::string> password;  // -p: visible to other users of the machine
  std::string producer;
  std::string comment;
  uint32_t block_size = 0;              // 0: chosen per module
  unsigned jobs = 0;                    // -j: threads; 0: one per core
  bool split = false;                   // --split: several patches where one cannot hold every module
  int verbosity = 1;                    // 0 with -q, 2 with -v
};

enum class CommandLineOutcome { kBuild, kHelp, kVersion, kUsageError };

// On kUsageError, `error` says what is wrong with the command line.
CommandLineOutcome parse_command_line(int argc, const char* const* argv, BuildOptions* options,
                                      std::string* error);

std::string usage_text();
std::string version_text();

}  // namespace deltabuild
