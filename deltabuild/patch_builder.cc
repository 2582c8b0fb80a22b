#include "deltabuild/patch_builder.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <exception>
#include <iterator>
#include <memory>

#include "deltabuild/build_error.h"
#include "deltabuild/file_bytes.h"
#include "deltabuild/parallel.h"
#include "deltabuild/patch_check.h"
#include "deltabuild/source_file.h"
#include "deltabuild/temporary_file.h"
#include "zop/archive_format.h"
#include "zop/archive_writer.h"
#include "zop/crc32.h"

namespace deltabuild {

namespace fs = std::filesystem;

namespace {

constexpr uint64_t kFourGiB = uint64_t{1} << 32;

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

// Any byte but NUL: the patch program keeps texts as NUL-ended strings.
void check_text(const std::string& text, const char* what, size_t limit) {
  if (text.size() > limit)
    throw BuildError(std::string(what) + " is " + std::to_string(text.size()) + " bytes long; a patch holds at most " +
                     std::to_string(limit));
  if (text.find('\0') != std::string::npos) throw BuildError(std::string(what) + " holds a NUL byte");
}

std::string split_advice(size_t modules) {
  return "give --split to make " + std::to_string((modules + zop::kMaxModules - 1) / zop::kMaxModules) +
         " or more patches that are run one after the other";
}

zop::ByteSpan span_of(const std::string& text) { return {text.data(), text.size()}; }
zop::ByteSpan span_of(const std::vector<uint8_t>& bytes) { return {bytes.data(), bytes.size()}; }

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

// Refuses what the format cannot take, before any module is encoded.
void validate_inputs(const std::vector<ModuleSource>& sources, const PatchSettings& settings) {
  if (sources.empty()) throw BuildError("nothing to patch: every NEW file is the same as its OLD file");
  if (sources.size() > zop::kMaxModules && !settings.split)
    throw BuildError("the patch would hold " + std::to_string(sources.size()) + " modules; at most " +
                     std::to_string(zop::kMaxModules) + " fit in one: " + split_advice(sources.size()));
  for (const ModuleSource& source : sources) {
    check_name(source.old_name, source.old_source.string());
    check_name(source.new_name, source.new_source.string());
  }
  check_text(settings.producer, "the producer text", zop::kMaxTextLength);
  check_text(settings.comment, "the comment", zop::kMaxCommentLength);
  if (!settings.password.empty()) check_password(settings.password);
  check_stub(settings.stub, "the stub");
}

// The patch is renamed into place at the end, which would put it in the
// place of a device such as /dev/null or of a named pipe.
void check_destination(const fs::path& path) {
  std::error_code status_error;
  const fs::file_status existing = fs::symlink_status(path, status_error);
  if (fs::exists(existing) && !fs::is_regular_file(existing))
    throw BuildError(path.string() + ": not a regular file; the patch is written only to a file");
}

// One module's files as read, and NEW encoded against OLD as the patch
// carries it.
struct EncodedModule {
  platform::FileTimes new_times;
  std::unique_ptr<FileBytes> old_bytes;
  std::unique_ptr<FileBytes> new_bytes;
  uint32_t old_crc = 0;
  uint32_t new_crc = 0;
  EncodedDelta delta;  // its control stream scrambled when a password protects the patch
};

// Modules whose OLD and NEW together are smaller than this are encoded
// several at once, up to kBatchModules of them or kBatchBytes together.
constexpr uint64_t kSmallModuleBytes = 1u << 20;
constexpr size_t kBatchModules = 32;
constexpr uint64_t kBatchBytes = 8u << 20;

// OLD's and NEW's sizes as listed; a file that cannot be looked at counts as
// large, and its encoding says what is wrong.
uint64_t input_bytes(const ModuleSource& source) {
  const std::optional<uint64_t> new_size = source_size(source, Side::kNew);
  if (!new_size) return UINT64_MAX / 4;
  const std::optional<uint64_t> old_size = source.literal_only ? 0 : source_size(source, Side::kOld);
  if (!old_size) return UINT64_MAX / 4;
  return *old_size + *new_size;
}

EncodedModule encode_module(const ModuleSource& source, const PatchSettings& settings,
                            const BuildListener& listener) {
  EncodedModule module;
  const std::unique_ptr<SourceFile> new_file = open_source(source, Side::kNew);
  // Before NEW is read: reading it may move its access time.
  module.new_times = source.new_times ? *source.new_times : new_file->facts().times;
  module.old_bytes = std::make_unique<FileBytes>(*open_source(source, Side::kOld));
  const ByteView old_view(module.old_bytes->data(), module.old_bytes->size());
  module.new_bytes = std::make_unique<FileBytes>(*new_file);
  const ByteView new_view(module.new_bytes->data(), module.new_bytes->size());
  module.old_crc = zop::crc32_update_bytes(old_view.data, old_view.size, 0);
  module.new_crc = zop::crc32_update_bytes(new_view.data, new_view.size, 0);

  const std::string& label = source.new_name;
  if (source.literal_only) {
    module.delta = encode_literal_only(new_view);
  } else if (!encode_delta(old_view, new_view, settings.encoder,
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
// The comment is shown once per run, so only a patch's first module holds it.
zop::ModuleContent content_of(const ModuleSource& source, const PatchSettings& settings, const EncodedDelta& delta,
                              bool first_in_patch) {
  const zop::ByteSpan comment = first_in_patch ? span_of(settings.comment) : zop::ByteSpan{"", 0};
  return {span_of(settings.producer), span_of(source.old_name), span_of(source.new_name),
          comment,                    span_of(delta.control),   span_of(delta.literals),
          0};
}

// The header's fields from the files and the encoding, and its lengths and
// offsets from the content's layout.
zop::ModuleHeader fill_header(const ModuleSource& source, const PatchSettings& settings, const EncodedModule& module,
                              const zop::ModuleContent& content) {
  zop::ModuleHeader header = {};
  header.old_crc = module.old_crc;
  header.new_crc = module.new_crc;
  header.modify_time = seconds_field(module.new_times.modify_seconds, source.new_source, "modification time");
  header.access_time = seconds_field(module.new_times.access_seconds, source.new_source, "access time");
  header.block_size = static_cast<uint16_t>(module.delta.block_size);
  header.new_size = static_cast<uint32_t>(module.new_bytes->size());
  header.block_count = module.delta.block_count;
  if (!settings.password.empty()) header.password_crc = zop::crc32_of_string(settings.password.c_str());
  if (!zop::lay_out_module_header(content, &header))
    throw BuildError(source.new_source.string() + ": the module does not fit the format's fields");
  return header;
}

uint64_t module_size(const zop::ModuleHeader& header, const zop::ModuleContent& content) {
  return uint64_t{header.literal_offset} + content.literals.size;
}

// One patch file being written: the stub, its modules, at the end the
// trailer. Module offsets are 32-bit, and so is every position the patch
// program computes in its own file: the whole patch stays below 4 GiB.
class PatchPart {
 public:
  PatchPart(const fs::path& path, const PatchSettings& settings) : path_(path), temporary_(path) {
    zop::begin_archive(&writer_, temporary_.file(), span_of(settings.stub));
    stub_size_ = settings.stub.size();
  }

  bool empty() const { return sources_.empty(); }
  bool has_room(uint64_t size) const {
    return sources_.size() < zop::kMaxModules && writer_.position + size + zop::kTrailerSize < kFourGiB;
  }
  const std::vector<ModuleSource>& sources() const { return sources_; }

  void append(const ModuleSource& source, const zop::ModuleHeader& header, const zop::ModuleContent& content,
              uint64_t new_size) {
    if (!zop::append_module(&writer_, header, content))
      throw BuildError(temporary_.path().string() + ": cannot write: " + std::strerror(errno));
    sources_.push_back(source);
    new_bytes_ += new_size;
  }

  void finish() {
    const uint64_t archive_end = writer_.position;
    if (!zop::finish_archive(&writer_, zop::trailer_of(writer_)) || !temporary_.close())
      throw BuildError(temporary_.path().string() + ": cannot write: " + std::strerror(errno));
    written_ = {path_, sources_.size(), writer_.position, archive_end - stub_size_, new_bytes_};
  }

  void check(const PatchSettings& settings) {
    check_patch_file(temporary_.path(), settings, sources_);
    make_runnable(temporary_.path());
  }
  void put_in_place() { temporary_.put_in_place(); }
  const WrittenPatch& written() const { return written_; }

 private:
  fs::path path_;
  TemporaryFile temporary_;
  zop::ArchiveWriter writer_;
  uint64_t stub_size_ = 0;
  std::vector<ModuleSource> sources_;
  uint64_t new_bytes_ = 0;
  WrittenPatch written_;
};

void report_module(const ModuleSource& source, const EncodedModule& module, uint64_t module_size,
                   const BuildListener& listener) {
  if (!listener.module_done) return;
  ModuleReport report;
  report.old_name = source.old_name;
  report.new_name = source.new_name;
  report.old_size = module.old_bytes->size();
  report.new_size = module.new_bytes->size();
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

fs::path split_patch_name(const fs::path& output, size_t index) {
  if (index == 0) return output;
  // A patch for Windows runs only by a name that ends in .exe: PATCH.2.exe.
  fs::path extension = output.extension();
  std::string lower = extension.string();
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  fs::path name = output;
  if (lower == ".exe") {
    name.replace_extension("." + std::to_string(index + 1));
    name += extension;
  } else {
    name += "." + std::to_string(index + 1);
  }
  return name;
}

std::vector<WrittenPatch> build_patch(const std::vector<ModuleSource>& sources, const PatchSettings& settings,
                                      const fs::path& output, const BuildListener& listener) {
  validate_inputs(sources, settings);
  check_destination(output);

  // Modules go into the patches in their order, so a module that creates a
  // file still runs before the one that changes the file it is checked against.
  std::vector<std::unique_ptr<PatchPart>> parts;
  auto start_part = [&] {
    const fs::path name = split_patch_name(output, parts.size());
    check_destination(name);
    parts.push_back(std::make_unique<PatchPart>(name, settings));
  };
  start_part();
  const BuildListener quiet;
  for (size_t first = 0; first < sources.size();) {
    // Small modules are encoded a few at once, each on a thread of its
    // own; a large one alone, on all threads. Either way they go into the
    // patch in their order.
    size_t end = first + 1;
    uint64_t batch_bytes = input_bytes(sources[first]);
    if (batch_bytes < kSmallModuleBytes) {
      while (end < sources.size() && end - first < kBatchModules) {
        const uint64_t bytes = input_bytes(sources[end]);
        if (bytes >= kSmallModuleBytes || batch_bytes + bytes > kBatchBytes) break;
        batch_bytes += bytes;
        ++end;
      }
    }
    std::vector<EncodedModule> batch(end - first);
    if (end - first == 1) {
      batch[0] = encode_module(sources[first], settings, listener);
    } else {
      // The failure reported is the first in the modules' order, as when
      // they are encoded one after the other.
      std::vector<std::exception_ptr> failures(end - first);
      parallel_for(end - first, [&](size_t k) {
        try {
          batch[k] = encode_module(sources[first + k], settings, quiet);
        } catch (...) {
          failures[k] = std::current_exception();
        }
      });
      for (const std::exception_ptr& failure : failures)
        if (failure) std::rethrow_exception(failure);
    }
    for (size_t k = 0; k < batch.size(); ++k) {
      const ModuleSource& source = sources[first + k];
      const EncodedModule module = std::move(batch[k]);
      zop::ModuleContent content = content_of(source, settings, module.delta, parts.back()->empty());
      zop::ModuleHeader header = fill_header(source, settings, module, content);
      if (!parts.back()->has_room(module_size(header, content))) {
        if (!settings.split)
          throw BuildError(source.new_source.string() + ": the patch would reach 4 GiB with this module; " +
                           split_advice(sources.size()));
        parts.back()->finish();
        start_part();
        content = content_of(source, settings, module.delta, true);
        header = fill_header(source, settings, module, content);
        if (!parts.back()->has_room(module_size(header, content)))
          throw BuildError(source.new_source.string() + ": its module alone would make a patch of 4 GiB or more");
      }
      parts.back()->append(source, header, content, module.new_bytes->size());
      report_module(source, module, module_size(header, content), listener);
    }
    first = end;
  }
  parts.back()->finish();

  for (auto& part : parts) part->check(settings);
  // The first patch last: a patch set that stops half-way is not started.
  for (size_t i = parts.size(); i-- > 0;) parts[i]->put_in_place();
  std::vector<WrittenPatch> written;
  for (const auto& part : parts) written.push_back(part->written());
  return written;
}

}  // namespace deltabuild
