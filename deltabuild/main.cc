// deltabuild: makes a self-applying patch from OLD and NEW files or trees.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>

#include "deltabuild/build_error.h"
#include "deltabuild/command_line.h"
#include "deltabuild/module_source.h"
#include "deltabuild/patch_builder.h"
#include "deltabuild/progress_bar.h"
#include "platform/builder_services.h"
#include "platform/process.h"

namespace fs = std::filesystem;
using namespace deltabuild;

namespace {

constexpr int kStatusBuilt = 0, kStatusFailed = 1, kStatusUsage = 2;
// Modules smaller than this are done before a progress line would be read.
constexpr uint64_t kLongWorkBytes = 4u << 20;
// Room for our own path: a system's usual longest path first, grown up to a
// path of 32767 UTF-16 units written as UTF-8.
constexpr size_t kFirstPathCapacity = 4096, kLastPathCapacity = 128 << 10;

std::vector<uint8_t> read_small_file(const fs::path& path, const char* role) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw BuildError(path.string() + ": cannot open the " + role);
  std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) throw BuildError(path.string() + ": cannot read the " + role);
  return bytes;
}

// The patch program that was installed beside this one.
fs::path default_stub() {
  std::vector<char> self(kFirstPathCapacity);
  while (!platform::own_executable_path(self.data(), self.size())) {
    if (self.size() >= kLastPathCapacity)
      throw BuildError("cannot find deltabuild's own folder to look for deltarun; give --stub");
    self.resize(self.size() * 2);
  }
  return fs::path(self.data()).parent_path() / "deltarun";
}

std::string password_from_file(const fs::path& path) {
  const std::vector<uint8_t> bytes = read_small_file(path, "password file");
  std::string line(bytes.begin(), bytes.end());
  line = line.substr(0, line.find('\n'));
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (line.empty()) throw BuildError(path.string() + ": the first line holds no password");
  return line;
}

std::vector<ModuleSource> collect_sources(const BuildOptions& options, int verbosity) {
  std::vector<ModuleSource> sources;
  auto note = [&](const std::string& text) {
    if (verbosity > 0) std::cerr << "deltabuild: " << text << "\n";
  };
  for (size_t i = 0; i + 1 < options.sources.size(); i += 2) {
    const fs::path old_path = options.sources[i], new_path = options.sources[i + 1];
    std::error_code error;
    const bool old_folder = fs::is_directory(old_path, error), new_folder = fs::is_directory(new_path, error);
    for (const fs::path& p : {old_path, new_path})
      if (!fs::exists(p, error)) throw BuildError(p.string() + ": no such file or folder");
    if (old_folder != new_folder)
      throw BuildError(old_path.string() + " and " + new_path.string() +
                       ": give two files or two folders, not one of each");
    if (old_folder) {
      std::vector<ModuleSource> tree = pair_trees(old_path, new_path, note);
      sources.insert(sources.end(), tree.begin(), tree.end());
    } else if (same_contents(old_path, new_path)) {
      note(new_path.string() + ": the same as " + old_path.string() + "; nothing to patch");
    } else {
      sources.push_back(pair_files(old_path, new_path, options.as_name.value_or("")));
    }
  }
  for (const std::string& manifest : options.manifests) {
    std::vector<ModuleSource> listed = read_manifest(manifest);
    sources.insert(sources.end(), listed.begin(), listed.end());
  }
  return sources;
}

uint64_t work_bytes(const std::vector<ModuleSource>& sources) {
  uint64_t total = 0;
  std::error_code error;
  for (const ModuleSource& s : sources) total += fs::file_size(s.new_source, error) + fs::file_size(s.old_source, error);
  return total;
}

void print_report(const ModuleReport& r, size_t number) {
  std::cout << "module " << number << ": " << r.old_name << " -> " << r.new_name << ": OLD " << r.old_size
            << " bytes, NEW " << r.new_size << " bytes, block size " << r.block_size << ", blocks "
            << r.kind_counts[0] << " at cursor, " << r.kind_counts[1] << " masked, " << r.kind_counts[2]
            << " jump, " << r.kind_counts[3] << " literal" << (r.literal_only ? " (new file)" : "")
            << "; module " << r.payload << " bytes\n";
}

}  // namespace

int main(int argc, char** argv) {
  BuildOptions options;
  std::string usage_error;
  switch (parse_command_line(argc, argv, &options, &usage_error)) {
    case CommandLineOutcome::kHelp:
      std::cout << usage_text();
      return kStatusBuilt;
    case CommandLineOutcome::kVersion:
      std::cout << version_text();
      return kStatusBuilt;
    case CommandLineOutcome::kUsageError:
      std::cerr << "deltabuild: " << usage_error << "\nTry 'deltabuild --help' for more information.\n";
      return kStatusUsage;
    case CommandLineOutcome::kBuild:
      break;
  }

  try {
    PatchSettings settings;
    settings.producer = options.producer;
    settings.comment = options.comment;
    settings.encoder.block_size = options.block_size;
    if (options.password_file) settings.password = password_from_file(*options.password_file);
    if (options.password) settings.password = *options.password;
    // An empty password protects nothing: it is refused like any other whose CRC-32 is 0.
    if (options.password || options.password_file) check_password(settings.password);

    const fs::path stub = options.stub ? fs::path(*options.stub) : default_stub();
    settings.stub = read_small_file(stub, "stub (the deltarun program)");
    check_stub(settings.stub, stub.string());

    const std::vector<ModuleSource> sources = collect_sources(options, options.verbosity);
    ProgressBar bar(options.verbosity > 0 && platform::stderr_is_terminal() && work_bytes(sources) >= kLongWorkBytes);
    size_t done = 0;
    BuildListener listener;
    listener.progress = [&](const std::string& label, double fraction) {
      bar.show("[" + std::to_string(done + 1) + "/" + std::to_string(sources.size()) + "] " + label, fraction);
    };
    listener.module_done = [&](const ModuleReport& report) {
      ++done;
      if (options.verbosity > 1) {
        bar.clear();
        print_report(report, done);
      }
    };
    build_patch(sources, settings, options.output, listener);
    bar.clear();
    std::cout.flush();
    return std::cout ? kStatusBuilt : kStatusFailed;
  } catch (const BuildError& error) {
    std::cout.flush();
    std::cerr << "deltabuild: " << error.what() << "\n";
    return kStatusFailed;
  } catch (const std::exception& error) {
    std::cerr << "deltabuild: " << error.what() << "\n";
    return kStatusFailed;
  }
}
