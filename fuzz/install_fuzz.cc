// One module's install from any bytes, through the real installer on
// in-memory files: header, texts, password check, the control stream and
// literals decoded against a small OLD file, the NEW file checked and put
// in place. The input is a flags byte, a password (a length byte, then its
// characters), then the archive, whose module starts at its first byte.
//
// Whatever the module holds, the install returns a code, holds no stream or
// memory afterwards, and when it fails leaves every file as it was.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "fuzz/install_files.h"
#include "fuzz/memory_console.h"
#include "tests/support/memory_files.h"
#include "zop/module_patcher.h"

namespace {

std::string text(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

std::map<std::string, std::string> every_file() {
  std::map<std::string, std::string> files;
  for (const std::string& name : memory_files::names()) memory_files::get(name, &files[name]);
  return files;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::FuzzInput input(data, size);
  const uint32_t flags = input.number(1);
  const std::string password = text(input.bytes(input.number(1)));
  const std::string archive = text(input.rest());

  // The progress marks go to standard output, which the fuzzer leaves alone.
  static FILE* const quiet = freopen("/dev/null", "w", stdout);
  (void)quiet;
  fuzz::fresh_memory_console();
  memory_files::reset();
  memory_files::put(fuzz::kArchiveName, archive);
  memory_files::put(fuzz::kOldName, text(fuzz::install_old_bytes()), 0755);
  if (flags & fuzz::kFileAtNewName) memory_files::put(fuzz::kNewName, text(fuzz::install_other_bytes()));
  const std::map<std::string, std::string> before = every_file();

  zop::ModulePatcher patcher;
  patcher.set_password(password.c_str());
  patcher.set_module_offset(0);
  patcher.set_announce(1);
  char old_path[zop::kNameCapacity] = {};
  char new_path[zop::kNameCapacity] = {};
  const int code = patcher.install(fuzz::kArchiveName, old_path, new_path);

  if (code != patcher.result || code == 5 || code > zop::kWrongPassword) abort();
  if (memory_files::open_streams() != 0 || memory_files::live_allocations() != 0) abort();
  if (code != 0 && every_file() != before) abort();
  return 0;
}
