// deltabuild: makes a self-applying patch from OLD and NEW files or trees.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>

#include "deltabuild/build_error.h"
#include "deltabuild/command_line.h"
#include "deltabuild/module_source.h"
#include "deltabuild/parallel.h"
#include "deltabuild/patch_builder.h"
#include "deltabuild/progress_bar.h"
#include "deltabuild/tree_listing.h"
#include "platform/builder/builder_files.h"
#include "platform/builder/builder_services.h"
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

// The patch program for `target` that was installed beside this one.
fs::path default_stub(const std::string& target) {
  std::vector<char> self(kFirstPathCapacity);
  while (!platform::own_executable_path(self.data(), self.size())) {
    if (self.size() >= kLastPathCapacity)
      throw BuildError("cannot find deltabuild's own folder to look for deltarun; give --stub");
    self.resize(self.size() * 2);
  }
  return fs::u8path(self.data()).parent_path() / (target == "windows" ? "deltarun.exe" : "deltarun");
}

// Windows runs a program only by a name that ends in .exe.
bool ends_in_exe(const std::string& name) {
  if (name.size() < 4) return false;
  std::string tail = name.substr(name.size() - 4);
  for (char& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return tail == ".exe";
}

std::string password_from_file(const fs::path& path) {
  const std::vector<uint8_t> bytes = read_small_file(path, "password file");
  std::string line(bytes.begin(), bytes.end());
  line = line.substr(0, line.find('\n'));
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (line.empty()) throw BuildError(path.string() + ": the first line holds no password");
  return line;
}

// An operand names a file, or a folder to walk. A link that leads to a
// folder is followed, as the user named it; a link to a file is refused, as
// links are in the trees.
bool is_folder_operand(const fs::path& path) {
  std::error_code error;
  const fs::file_status own = fs::symlink_status(path, error);
  if (!fs::exists(own)) throw BuildError(path.string() + ": no such file or folder");
  if (fs::is_directory(fs::status(path, error))) return true;
  if (fs::is_symlink(own))
    throw BuildError(path.string() + ": a symbolic link; links are never followed to a file: give the file itself");
  if (!fs::is_regular_file(own)) throw BuildError(path.string() + ": neither a regular file nor a folder");
  return false;
}

// The folder the patch is written in, as the system knows it; unknown when
// it cannot be opened (writing the patch there then fails and says why).
platform::FileIdentity output_folder(const fs::path& output) {
  const fs::path folder = output.parent_path().empty() ? fs::path(".") : output.parent_path();
  platform::TreeFolder* opened = nullptr;
  platform::EntryFacts facts;
  if (platform::open_tree_root(folder.u8string().c_str(), &opened) != platform::OpenResult::kOpened) return {};
  const bool known = platform::tree_folder_facts(*opened, &facts);
  platform::close_tree_folder(opened);
  return known ? facts.identity : platform::FileIdentity{};
}

// A patch written into a tree would be packed by the next build from it.
void refuse_output_inside(const ListedTree& tree, const fs::path& output, const platform::FileIdentity& folder) {
  if (tree.holds_folder(folder))
    throw BuildError(output.string() + ": inside the tree " + tree.root().string() +
                     "; write the patch outside the trees it is built from");
}

// The patch takes its name by a rename: given the name of a file it is built
// from, it would put that file out of reach.
void refuse_output_over_input(const fs::path& output, const fs::path& input) {
  std::error_code unknown;
  if (!fs::exists(fs::symlink_status(output, unknown)) || fs::is_symlink(fs::symlink_status(output, unknown))) return;
  if (fs::equivalent(output, input, unknown))
    throw BuildError(output.string() + ": is " + input.string() + ", a file the patch is built from; write the patch "
                     "under another name");
}

std::vector<ModuleSource> collect_sources(const BuildOptions& options, const fs::path& output) {
  const platform::FileIdentity output_identity = output_folder(output);
  std::vector<ModuleSource> sources;
  auto note = [&](const std::string& text) {
    if (options.verbosity > 0) std::cerr << "deltabuild: " << text << "\n";
  };
  // What the patch leaves undone is said even with -q.
  auto not_carried = [](const std::string& text) { std::cerr << "deltabuild: warning: " << text << "\n"; };
  for (size_t i = 0; i + 1 < options.sources.size(); i += 2) {
    const fs::path old_path = options.sources[i], new_path = options.sources[i + 1];
    const bool old_folder = is_folder_operand(old_path), new_folder = is_folder_operand(new_path);
    if (old_folder != new_folder)
      throw BuildError(old_path.string() + " and " + new_path.string() +
                       ": give two files or two folders, not one of each");
    if (old_folder) {
      const auto old_tree = std::make_shared<const ListedTree>(old_path);
      const auto new_tree = std::make_shared<const ListedTree>(new_path);
      refuse_output_inside(*old_tree, output, output_identity);
      refuse_output_inside(*new_tree, output, output_identity);
      std::vector<ModuleSource> tree = pair_trees(old_tree, new_tree, not_carried);
      sources.insert(sources.end(), tree.begin(), tree.end());
    } else {
      refuse_output_over_input(output, old_path);
      refuse_output_over_input(output, new_path);
      if (std::optional<ModuleSource> pair = pair_files(old_path, new_path, options.as_name.value_or(""))) {
        sources.push_back(*pair);
      } else {
        note(new_path.string() + ": the same as " + old_path.string() + "; nothing to patch");
      }
    }
  }
  for (const std::string& manifest : options.manifests) {
    std::vector<ModuleSource> listed = read_manifest(manifest);
    sources.insert(sources.end(), listed.begin(), listed.end());
  }
  return sources;
}

// OLD's and NEW's bytes of each module: the work it takes, about.
std::vector<uint64_t> work_bytes(const std::vector<ModuleSource>& sources) {
  std::vector<uint64_t> bytes;
  for (const ModuleSource& s : sources) {
    const std::optional<uint64_t> new_size = source_size(s, Side::kNew);
    const std::optional<uint64_t> old_size = s.literal_only ? 0 : source_size(s, Side::kOld);
    bytes.push_back((new_size && old_size ? *new_size + *old_size : 0) + 1);
  }
  return bytes;
}

void print_report(const ModuleReport& r, size_t number) {
  std::cout << "module " << number << ": " << r.old_name << " -> " << r.new_name << ": OLD " << r.old_size
            << " bytes, NEW " << r.new_size << " bytes, block size " << r.block_size << ", blocks "
            << r.kind_counts[0] << " at cursor, " << r.kind_counts[1] << " masked, " << r.kind_counts[2]
            << " jump, " << r.kind_counts[3] << " literal" << (r.literal_only ? " (new file)" : "")
            << "; module " << r.payload << " bytes\n";
}

std::string percent_of(uint64_t part, uint64_t whole) {
  if (whole == 0) return "-";
  char text[32];
  std::snprintf(text, sizeof text, "%.1f%%", 100.0 * static_cast<double>(part) / static_cast<double>(whole));
  return text;
}

void print_written(const std::vector<WrittenPatch>& patches, const fs::path& output) {
  for (const WrittenPatch& p : patches)
    std::cerr << "deltabuild: wrote " << p.path.string() << ": " << p.modules << (p.modules == 1 ? " module, " : " modules, ")
              << p.size << " bytes; payload " << p.payload << " bytes for " << p.new_bytes << " bytes of NEW files ("
              << percent_of(p.payload, p.new_bytes) << ")\n";
  if (patches.size() > 1) {
    std::cerr << "deltabuild: the update is " << patches.size() << " patches; run them in this order:";
    for (const WrittenPatch& p : patches) std::cerr << " " << p.path.string();
    std::cerr << "\n";
  }
  // A later part of an earlier build would look like part of this one.
  std::error_code error;
  const fs::path stale = split_patch_name(output, patches.size());
  if (fs::exists(fs::symlink_status(stale, error)))
    std::cerr << "deltabuild: warning: " << stale.string() << " is left from an earlier build and is no part of this one\n";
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
    settings.split = options.split;
    set_thread_count(options.jobs);
    if (options.password_file) settings.password = password_from_file(*options.password_file);
    if (options.password) settings.password = *options.password;
    // An empty password protects nothing: it is refused like any other whose CRC-32 is 0.
    if (options.password || options.password_file) check_password(settings.password);

    const std::string target =
        !options.target.empty() ? options.target : std::string(platform::platform_name()) == "Windows" ? "windows" : "linux";
    std::string output = options.output;
    if (target == "windows" && !ends_in_exe(output)) {
      output += ".exe";
      if (options.verbosity > 0)
        std::cerr << "deltabuild: note: a patch for Windows runs only by a name that ends in .exe: writing " << output
                  << "\n";
    }
    const fs::path stub = options.stub ? fs::path(*options.stub) : default_stub(target);
    settings.stub = read_small_file(stub, "stub (the deltarun program)");
    check_stub(settings.stub, stub.string());

    const std::vector<ModuleSource> sources = collect_sources(options, output);
    // One bar for the whole run: each module's share of it is its share of
    // the bytes, so a tree of many small files moves as steadily as one file.
    const std::vector<uint64_t> module_bytes = work_bytes(sources);
    uint64_t total_bytes = 0;
    for (const uint64_t bytes : module_bytes) total_bytes += bytes;
    ProgressBar::Style style = ProgressBar::Style::kOff;
    if (options.verbosity > 0)
      style = !platform::stderr_is_terminal()   ? ProgressBar::Style::kLines
              : total_bytes >= kLongWorkBytes ? ProgressBar::Style::kRedrawn
                                              : ProgressBar::Style::kOff;
    ProgressBar bar(style);
    size_t done = 0;
    uint64_t done_bytes = 0;
    auto label_of = [&](const std::string& name) {
      return "[" + std::to_string(std::min(done + 1, sources.size())) + "/" + std::to_string(sources.size()) + "] " +
             name;
    };
    auto whole = [&](double module_fraction) {
      const double current = done < module_bytes.size() ? static_cast<double>(module_bytes[done]) : 0.0;
      return (static_cast<double>(done_bytes) + module_fraction * current) / static_cast<double>(total_bytes);
    };
    BuildListener listener;
    listener.progress = [&](const std::string& label, double fraction) { bar.show(label_of(label), whole(fraction)); };
    listener.module_done = [&](const ModuleReport& report) {
      done_bytes += module_bytes[done];
      ++done;
      if (options.verbosity > 1) {
        bar.clear();
        print_report(report, done);
      }
      bar.show(label_of(report.new_name), whole(0));
    };
    const std::vector<WrittenPatch> written = build_patch(sources, settings, output, listener);
    bar.clear();
    std::cout.flush();
    if (options.verbosity > 0) print_written(written, output);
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
