#include "deltabuild/patch_builder.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "deltabuild/build_error.h"
#include "deltabuild/patch_check.h"
#include "platform/builder_services.h"
#include "zop/archive_format.h"
#include "zop/archive_writer.h"
#include "zop/crc32.h"

namespace deltabuild {

namespace fs = std::filesystem;

namespace {

constexpr uint64_t kFourGiB = uint64_t{1} << 32;

std::vector<uint8_t> read_whole(const fs::path& path, const char* role) {
  std::error_code error;
  if (!fs::is_regular_file(path, error))
    throw BuildError(path.string() + ": " + (fs::exists(path, error) ? "not a regular file" : "no such file") +
                     " (" + role + ")");
  const uint64_t size = fs::file_size(path, error);
  if (error) throw BuildError(path.string() + ": cannot read: " + error.message());
  if (size >= kFourGiB)
    throw BuildError(path.string() + ": " + std::to_string(size) + " bytes; a patch takes files below 4 GiB");
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> bytes(size);
  if (!in || !in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size)))
    throw BuildError(path.string() + ": cannot read the " + role + " file");
  return bytes;
}

uint32_t seconds_field(int64_t seconds, const fs::path& path, const char* what) {
  if (seconds < 0 || static_cast<uint64_t>(seconds) >= kFourGiB)
    throw BuildError(path.string() + ": its " + what +
                     " lies outside 1970 to 2106, which a patch cannot record");
  return static_cast<uint32_t>(seconds);
}

void check_name(const std::string& name, const std::string& source) {
  if (name.empty()) throw BuildError(source + ": the recorded name is empty");
  if (name.size() > zop::kMaxTextLength)
    throw BuildError(source + ": the name " + name + " is " + std::to_string(name.size()) +
                     " bytes long; a patch records at most " + std::to_string(zop::kMaxTextLength));
  if (name.find('\0') != std::string::npos) throw BuildError(source + ": the recorded name holds a NUL byte");
}

zop::ByteSpan span_of(const std::string& text) { return {text.data(), text.size()}; }
zop::ByteSpan span_of(const std::vector<uint8_t>& bytes) { return {bytes.data(), bytes.size()}; }

// A file beside the output that nobody else has: created exclusively.
FILE* open_temporary(const fs::path& output, fs::path* chosen) {
  for (int attempt = 0; attempt < 1000; ++attempt) {
    fs::path candidate = output;
    candidate += ".partial" + (attempt ? std::to_string(attempt) : std::string());
    if (FILE* file = std::fopen(candidate.c_str(), "wbx")) {
      *chosen = candidate;
      return file;
    }
    std::error_code error;
    if (!fs::exists(candidate, error)) break;  // not a name clash: the folder refuses
  }
  throw BuildError(output.string() + ": cannot create a temporary file beside it");
}

// Removes the temporary file unless the patch made it to its place.
class TemporaryFile {
 public:
  explicit TemporaryFile(const fs::path& output) : file_(open_temporary(output, &path_)) {}
  ~TemporaryFile() {
    if (file_) std::fclose(file_);
    if (!kept_) {
      std::error_code ignored;
      fs::remove(path_, ignored);
    }
  }
  FILE* file() const { return file_; }
  const fs::path& path() const { return path_; }
  bool close() {
    const bool ok = std::fclose(file_) == 0;
    file_ = nullptr;
    return ok;
  }
  void keep() { kept_ = true; }

 private:
  fs::path path_;
  FILE* file_;
  bool kept_ = false;
};

void make_runnable(const fs::path& path) {
  std::error_code error;
  const fs::perms mode = fs::status(path, error).permissions();
  fs::perms run = fs::perms::none;
  // Whoever may read the patch may run it.
  if ((mode & fs::perms::owner_read) != fs::perms::none) run |= fs::perms::owner_exec;
  if ((mode & fs::perms::group_read) != fs::perms::none) run |= fs::perms::group_exec;
  if ((mode & fs::perms::others_read) != fs::perms::none) run |= fs::perms::others_exec;
  if (!error) fs::permissions(path, run, fs::perm_options::add, error);
  if (error) throw BuildError(path.string() + ": cannot set the run bit: " + error.message());
}

// Refuses what the format or the patch's place cannot take, before any
// module is encoded.
void validate_inputs(const std::vector<ModuleSource>& sources, const PatchSettings& settings,
                     const fs::path& output) {
  if (sources.empty()) throw BuildError("nothing to patch: every NEW file is the same as its OLD file");
  if (sources.size() > zop::kMaxModules)
    throw BuildError("the patch would hold " + std::to_string(sources.size()) + " modules; at most " +
                     std::to_string(zop::kMaxModules) + " fit");
  for (const ModuleSource& source : sources) {
    check_name(source.old_name, source.old_source.string());
    check_name(source.new_name, source.new_source.string());
  }
  if (!settings.password.empty()) check_password(settings.password);
  check_stub(settings.stub, "the stub");
  // The patch is renamed into place at the end, which would put it in the
  // place of a device such as /dev/null or of a named pipe.
  std::error_code status_error;
  const fs::file_status existing = fs::status(output, status_error);
  if (fs::exists(existing) && !fs::is_regular_file(existing))
    throw BuildError(output.string() + ": not a regular file; the patch is written only to a file");
}

// One module's files as read, and NEW encoded against OLD as the patch
// carries it.
struct EncodedModule {
  platform::FileTimes new_times;
  std::vector<uint8_t> old_bytes;
  std::vector<uint8_t> new_bytes;
  EncodedDelta delta;  // its control stream scrambled when a password protects the patch
};

EncodedModule encode_module(const ModuleSource& source, const PatchSettings& settings,
                            const BuildListener& listener) {
  EncodedModule module;
  // Before NEW is read: reading it may move its access time.
  if (!platform::file_times(source.new_source.c_str(), &module.new_times))
    throw BuildError(source.new_source.string() + ": no such file or cannot read its time stamps (NEW)");
  module.old_bytes = read_whole(source.old_source, "OLD");
  module.new_bytes = read_whole(source.new_source, "NEW");

  const std::string& label = source.new_name;
  if (source.literal_only) {
    module.delta = encode_literal_only(module.new_bytes);
  } else if (!encode_delta(module.old_bytes, module.new_bytes, settings.encoder,
                           [&](double f) {
                             if (listener.progress) listener.progress(label, f);
                           },
                           &module.delta)) {
    throw BuildError(source.new_source.string() + ": the encoded module does not rebuild NEW; no patch written");
  }
  if (listener.progress) listener.progress(label, 1.0);
  if (!settings.password.empty())
    zop::scramble_control_stream(module.delta.control.data(), module.delta.control.size(), settings.password.c_str());
  return module;
}

// The module's texts and streams in the order the patch carries them.
zop::ModuleContent content_of(const ModuleSource& source, const PatchSettings& settings, const EncodedDelta& delta) {
  return {span_of(settings.producer), span_of(source.old_name), span_of(source.new_name),
          span_of(settings.comment),  span_of(delta.control),   span_of(delta.literals),
          0};
}

// The header's fields from the files and the encoding, and its lengths and
// offsets from the content's layout.
zop::ModuleHeader fill_header(const ModuleSource& source, const PatchSettings& settings, const EncodedModule& module,
                              const zop::ModuleContent& content) {
  zop::ModuleHeader header = {};
  header.old_crc = zop::crc32_update_bytes(module.old_bytes.data(), module.old_bytes.size(), 0);
  header.new_crc = zop::crc32_update_bytes(module.new_bytes.data(), module.new_bytes.size(), 0);
  header.modify_time = seconds_field(module.new_times.modify_seconds, source.new_source, "modification time");
  header.access_time = seconds_field(module.new_times.access_seconds, source.new_source, "access time");
  header.block_size = static_cast<uint16_t>(module.delta.block_size);
  header.new_size = static_cast<uint32_t>(module.new_bytes.size());
  header.block_count = module.delta.block_count;
  if (!settings.password.empty()) header.password_crc = zop::crc32_of_string(settings.password.c_str());
  if (!zop::lay_out_module_header(content, &header))
    throw BuildError(source.new_source.string() + ": the module does not fit the format's fields");
  return header;
}

// Appends the module to the patch; gives its size in bytes.
uint64_t write_module(const ModuleSource& source, const zop::ModuleHeader& header, const zop::ModuleContent& content,
                      const fs::path& patch, zop::ArchiveWriter* writer) {
  const uint64_t module_size = uint64_t{header.literal_offset} + content.literals.size;
  // Module offsets are 32-bit, and so is every position the patch program
  // computes in its own file: the whole patch stays below 4 GiB.
  if (writer->position + module_size + zop::kTrailerSize >= kFourGiB)
    throw BuildError(source.new_source.string() + ": the patch would reach 4 GiB with this module");
  if (!zop::append_module(writer, header, content))
    throw BuildError(patch.string() + ": cannot write: " + std::strerror(errno));
  return module_size;
}

void report_module(const ModuleSource& source, const EncodedModule& module, uint64_t module_size,
                   const BuildListener& listener) {
  if (!listener.module_done) return;
  ModuleReport report;
  report.old_name = source.old_name;
  report.new_name = source.new_name;
  report.old_size = module.old_bytes.size();
  report.new_size = module.new_bytes.size();
  report.block_size = module.delta.block_size;
  std::copy(std::begin(module.delta.kind_counts), std::end(module.delta.kind_counts), report.kind_counts);
  report.payload = module_size;
  report.literal_only = source.literal_only;
  listener.module_done(report);
}

}  // namespace

void check_stub(const std::vector<uint8_t>& stub, const std::string& stub_name) {
  if (stub.size() < zop::kTrailerSize) return;
  zop::ArchiveTrailer trailer;
  zop::decode_trailer(stub.data() + stub.size() - zop::kTrailerSize, &trailer);
  if (zop::trailer_module_count(trailer.count_word) != 0)
    throw BuildError(stub_name + ": already carries a patch archive; give the plain deltarun program as --stub");
}

void check_password(const std::string& password) {
  if (password.find('\0') != std::string::npos) throw BuildError("the password holds a NUL byte");
  if (password.size() > zop::kMaxPasswordLength)
    throw BuildError("the password is " + std::to_string(password.size()) +
                     " bytes long; the patch program takes at most " + std::to_string(zop::kMaxPasswordLength));
  if (zop::crc32_of_string(password.c_str()) == 0)
    throw BuildError("this password cannot protect a patch (its CRC-32 is 0); choose another");
}

void build_patch(const std::vector<ModuleSource>& sources, const PatchSettings& settings, const fs::path& output,
                 const BuildListener& listener) {
  validate_inputs(sources, settings, output);

  TemporaryFile temporary(output);
  zop::ArchiveWriter writer;
  zop::begin_archive(&writer, temporary.file(), span_of(settings.stub));
  for (const ModuleSource& source : sources) {
    const EncodedModule module = encode_module(source, settings, listener);
    const zop::ModuleContent content = content_of(source, settings, module.delta);
    const zop::ModuleHeader header = fill_header(source, settings, module, content);
    const uint64_t module_size = write_module(source, header, content, temporary.path(), &writer);
    report_module(source, module, module_size, listener);
  }
  if (!zop::finish_archive(&writer, zop::trailer_of(writer)) || !temporary.close())
    throw BuildError(temporary.path().string() + ": cannot write: " + std::strerror(errno));

  check_patch_file(temporary.path(), settings, sources);
  make_runnable(temporary.path());
  std::error_code error;
  fs::rename(temporary.path(), output, error);
  if (error) throw BuildError(output.string() + ": cannot put the patch in place: " + error.message());
  temporary.keep();
}

}  // namespace deltabuild
