// Writes the fuzz targets' seed corpora: a few small, valid inputs of each
// kind, made with the project's own archive writer and encoder, so that the
// fuzzer starts from inputs that reach all the way through. Run by hand when
// an input layout changes:  make_seeds fuzz/corpus
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "deltabuild/encoder.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/install_files.h"
#include "tests/support/test_patch.h"

namespace fs = std::filesystem;
using test_support::Bytes;

namespace {

// Root of everything written. It is empty until main sets it from the command line, so no seed
// function may run before that.
fs::path corpus;

// Makes the target's folder when it is missing and replaces a seed of the same name, so a second
// run refreshes the corpus. Files under names that are no longer written stay where they are.
void write_seed(const std::string& target, const std::string& name, const Bytes& bytes) {
  fs::create_directories(corpus / target);
  std::ofstream out(corpus / target / name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Shared by the module and decoder seeds. Nothing here catches the exception, so an input the
// encoder refuses ends the run instead of giving a seed without a usable delta.
deltabuild::EncodedDelta encoded(const Bytes& old_bytes, const Bytes& new_bytes, uint32_t block_size) {
  deltabuild::EncoderSettings settings;
  settings.block_size = block_size;
  deltabuild::EncodedDelta delta;
  if (!deltabuild::encode_delta(old_bytes, new_bytes, settings, {}, &delta)) throw std::runtime_error("encoder");
  return delta;
}

// A module whose delta the builder's encoder made.
test_support::TestModule module(const std::string& old_name, const std::string& new_name, const Bytes& old_bytes,
                                const Bytes& new_bytes, uint32_t block_size) {
  test_support::TestModule m = test_support::module_for(old_name, new_name, old_bytes, new_bytes);
  const deltabuild::EncodedDelta delta = encoded(old_bytes, new_bytes, block_size);
  // These four fields must change together: the control stream and literals decode to NEW only
  // under the block size and count they were encoded with. The cast loses nothing for the block
  // sizes passed here, 16 to 200.
  m.delta.block_size = static_cast<uint16_t>(delta.block_size);
  m.delta.block_count = delta.block_count;
  m.delta.control = delta.control;
  m.delta.literals = delta.literals;
  return m;
}

// NEW as an edit of OLD: a few bytes changed, a run inserted, a piece moved.
Bytes edited(const Bytes& old_bytes, uint32_t seed) {
  Bytes b = old_bytes;
  // The XOR with a value other than zero changes each byte it touches. With 300 bytes and seed 1,
  // positions 1, 98, 195 and 292 change, 20 bytes go in at 100, and 75 are appended: 395 in all.
  for (size_t at = seed % 50; at < b.size(); at += 97) b[at] ^= 0x5A;
  b.insert(b.begin() + static_cast<long>(b.size() / 3), 20, 'n');
  // Copied from OLD and not from b, so this piece matches OLD exactly, without the changed bytes.
  b.insert(b.end(), old_bytes.begin(), old_bytes.begin() + static_cast<long>(old_bytes.size() / 4));
  return b;
}

void listing_seeds() {
  const Bytes a = test_support::sample_bytes(300, 1), b = test_support::sample_bytes(200, 2);
  write_seed("listing", "one_module", test_support::patch_bytes({module("A.DLL", "A.DLL", a, edited(a, 1), 32)}));
  // The listing target sets no password, so this module has its header and texts read without one.
  test_support::TestModule locked = module("LIB/B.DLL", "LIB/B.NEW", b, edited(b, 2), 16);
  locked.password = "secret";
  locked.comment = "A comment\r\nwith two lines";
  write_seed("listing", "two_modules_behind_a_stub",
             test_support::patch_bytes({module("A.DLL", "A.DLL", a, edited(a, 3), 64), locked}, "#!stub bytes\n"));
}

// The archive comes last and has no length, because the install target takes all that is left. The
// password's length has one byte, so it must stay below 256. With flags 1 and "pass" the input
// starts 01 04 and the four characters, and the archive begins at byte 6.
Bytes install_input(uint8_t flags, const std::string& password, const Bytes& archive) {
  fuzz::FuzzInputWriter input;
  input.number(flags, 1);
  input.number(static_cast<uint32_t>(password.size()), 1);
  input.bytes(Bytes(password.begin(), password.end()));
  input.bytes(archive);
  return input.input();
}

void install_seeds() {
  const Bytes old_bytes = fuzz::install_old_bytes();
  const Bytes new_bytes = edited(old_bytes, 4);
  // No stub goes in front of these archives: the install target sets the module offset to 0.
  write_seed("install", "in_place", install_input(0, "", test_support::patch_bytes({
      module(fuzz::kOldName, fuzz::kOldName, old_bytes, new_bytes, 64)})));
  test_support::TestModule locked = module(fuzz::kOldName, fuzz::kNewName, old_bytes, new_bytes, 16);
  locked.password = "pass";
  locked.comment = "Protected";
  write_seed("install", "password_to_new_name",
             install_input(fuzz::kFileAtNewName, "pass", test_support::patch_bytes({locked})));
  // NEW is edited twice here, from 1024 bytes to 1300 and then to 1645, so its later parts lie
  // further from their place in OLD.
  write_seed("install", "masked_blocks", install_input(0, "", test_support::patch_bytes({
      module(fuzz::kOldName, fuzz::kNewName, old_bytes, edited(new_bytes, 5), 200)})));
}

// The two lengths of 2 bytes hold at most 65535. The control stream needs none, since it runs to
// the end of the input. The 10 is the tick count.
Bytes decoder_input(const Bytes& old_bytes, const Bytes& new_bytes, uint32_t block_size) {
  const deltabuild::EncodedDelta delta = encoded(old_bytes, new_bytes, block_size);
  fuzz::FuzzInputWriter input;
  input.number(delta.block_size, 2);
  input.number(static_cast<uint32_t>(new_bytes.size()), 3);
  input.number(delta.block_count, 4);
  input.number(10, 1);
  input.number(static_cast<uint32_t>(old_bytes.size()), 2);
  input.bytes(old_bytes);
  input.number(static_cast<uint32_t>(delta.literals.size()), 2);
  input.bytes(delta.literals);
  input.bytes(delta.control);
  return input.input();
}

void decoder_seeds() {
  const Bytes a = test_support::sample_bytes(400, 6);
  // NEW is 520 bytes in these three: 65 full blocks of 8, two of 256 with 8 bytes left, or 14 of
  // 37 with 2 left, so both whole and short last blocks occur.
  write_seed("decoder", "small_blocks", decoder_input(a, edited(a, 6), 8));
  write_seed("decoder", "large_blocks", decoder_input(a, edited(a, 7), 256));
  write_seed("decoder", "odd_blocks", decoder_input(a, edited(a, 8), 37));
}

Bytes encoder_input(const Bytes& old_bytes, const Bytes& new_bytes, uint32_t block_size) {
  fuzz::FuzzInputWriter input;
  // Stored less one so that 256 fits in a byte, as 255. The block size must be 1 to 256: a 0 would
  // wrap and be read back as 256.
  input.number(block_size - 1, 1);
  input.number(static_cast<uint32_t>(old_bytes.size()), 2);
  input.bytes(old_bytes);
  input.bytes(new_bytes);
  return input.input();
}

void encoder_seeds() {
  const Bytes a = test_support::sample_bytes(500, 9);
  write_seed("encoder", "edit", encoder_input(a, edited(a, 9), 16));
  // The two ends of the range: no OLD to copy from with the largest block, then NEW equal to OLD
  // with blocks of one byte.
  write_seed("encoder", "no_old", encoder_input({}, a, 256));
  write_seed("encoder", "same", encoder_input(a, a, 1));
}

void manifest_seeds() {
  // The target takes its whole input as the text, so no lengths are added. The first two give one
  // and two modules, the second with a comment, an empty line and CRLF ends. The third has three
  // fields instead of four, to start the fuzzer near the error path.
  const std::string manifests[] = {
      "old/A.DLL\tnew/A.DLL\tA.DLL\tA.DLL\n",
      "# two modules\r\nold/A.DLL\tnew/A.DLL\tA.DLL\tA.DLL\r\n\r\nold/B\tnew/B\tLIB/B.DLL\tLIB/B.NEW\r\n",
      "old/A.DLL\tnew/A.DLL\tA.DLL\n",
  };
  int n = 0;
  for (const std::string& text : manifests) write_seed("manifest", "manifest_" + std::to_string(++n), Bytes(text.begin(), text.end()));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: make_seeds CORPUS_FOLDER\n");
    return 2;
  }
  corpus = argv[1];
  listing_seeds();
  install_seeds();
  decoder_seeds();
  encoder_seeds();
  manifest_seeds();
  return 0;
}
