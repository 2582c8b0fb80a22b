// Makes the golden archives and the files they work on again:
//   build/bin/make_golden tests/golden
// The committed files are the reference the patch program is held to, so
// that the archive writer and the reader cannot share a misreading unseen:
// remake them only on purpose, and read what changed before committing it.
#include <cstring>
#include <filesystem>
#include <iostream>

#include "tests/golden/golden_archive.h"
#include "tests/support/delta_maker.h"
#include "tests/support/program_runner.h"
#include "tests/support/test_patch.h"

namespace {

using namespace test_support;
namespace fs = std::filesystem;

std::string text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Archives as they stand behind a patch program of exactly kStubRoom bytes,
// without the program.
class ArchiveMaker {
 public:
  ArchiveMaker() {
    write_file(scratch_ / "stub", "");
    fs::resize_file(scratch_ / "stub", golden::kStubRoom);
  }
  std::string archive(const std::vector<TestModule>& modules, int64_t count_word = -1) {
    write_patch(scratch_ / "patch", modules, scratch_ / "stub", count_word);
    return read_file(scratch_ / "patch").substr(golden::kStubRoom);
  }

 private:
  ScratchDir scratch_;
};

void put_word(std::string* bytes, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) (*bytes)[at + i] = static_cast<char>(value >> (8 * i));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: make_golden FOLDER (the source tree's tests/golden)\n";
    return 2;
  }
  const fs::path folder = argv[1];
  for (const char* sub : {"accept", "reject", "files"}) fs::create_directories(folder / sub);
  auto save = [&](const std::string& name, const std::string& bytes) { write_file(folder / name, bytes); };

  // Five blocks of 64 bytes, one of every kind, so that the control stream
  // holds kind bits, mask bits and a jump's position bytes.
  const Bytes old_bytes = sample_bytes(3000, 21);
  DeltaMaker made(old_bytes, 64);
  made.from_old(64);
  made.from_old_replacing(64, {{0, 0xA0}, {5, 0xA5}});
  made.jump(0xA00, 64);
  made.from_literals(to_bytes("These 64 bytes come from the literal area of the module: 64 ...."));
  made.from_old(64);
  const Bytes& new_bytes = made.new_bytes();
  save("files/old.bin", text(old_bytes));
  save("files/new.bin", text(new_bytes));

  ArchiveMaker maker;
  TestModule in_place = module_for("FOO.DLL", "FOO.DLL", old_bytes, new_bytes);
  in_place.delta = made.delta();
  in_place.comment = "Fixes the frobnicator.";
  save("accept/in_place.zop", maker.archive({in_place}));

  TestModule a_to_b = module_for("A.DLL", "B.DLL", old_bytes, new_bytes);
  a_to_b.delta = made.delta();
  TestModule a_to_c = a_to_b;
  a_to_c.new_name = "C.DLL";
  a_to_c.producer = "Second Producer";
  save("accept/two_modules.zop", maker.archive({a_to_b, a_to_c}));

  TestModule locked = a_to_b;
  locked.password = "secret";
  save("accept/password.zop", maker.archive({locked}));

  // Only 2047 characters of a comment are kept; the control stream still
  // starts behind the whole text.
  TestModule long_comment = a_to_b;
  long_comment.comment = std::string(2047, 'c') + " and this tail lies beyond what is kept";
  save("accept/long_comment.zop", maker.archive({long_comment}));

  TestModule wrong_magic = a_to_b;
  wrong_magic.damage = [](zop::ModuleHeader* h) { memcpy(h->magic, "ZAP", 4); };
  save("reject/wrong_magic.zop", maker.archive({wrong_magic}));

  TestModule lower_case_magic = a_to_b;
  lower_case_magic.damage = [](zop::ModuleHeader* h) { memcpy(h->magic, "zop", 4); };
  save("reject/lower_case_magic.zop", maker.archive({lower_case_magic}));

  TestModule wrong_version = a_to_b;
  wrong_version.damage = [](zop::ModuleHeader* h) { memcpy(h->version, "1.51", 5); };
  save("reject/wrong_version.zop", maker.archive({wrong_version}));

  // The high half is not the count's complement.
  save("reject/bad_count_word.zop", maker.archive({a_to_b}, 0xFFFF0001u));

  std::string past_end = maker.archive({a_to_b});
  const uint32_t end = golden::kStubRoom + static_cast<uint32_t>(past_end.size());
  put_word(&past_end, past_end.size() - zop::kTrailerSize, end + 1000);
  save("reject/offset_past_end.zop", past_end);

  // Cut short, as a download may be: the trailer went with the end.
  const std::string whole = maker.archive({a_to_b});
  save("reject/cut_end.zop", whole.substr(0, whole.size() - 600));
  // Bytes lost before the trailer, at the end of the literal area.
  save("reject/cut_inside.zop", whole.substr(0, whole.size() - zop::kTrailerSize - 20) +
                                    whole.substr(whole.size() - zop::kTrailerSize));

  // The control stream ends inside the jump's position, three blocks short.
  TestModule runs_dry = a_to_b;
  runs_dry.delta.control.resize(9);
  save("reject/runs_dry.zop", maker.archive({runs_dry}));
  return 0;
}
