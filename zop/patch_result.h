// The outcome of installing one module, and its message.
#pragma once

#include <cstdint>

namespace zop {

enum PatchResult : uint16_t {
  kPatchOk = 0,
  kOutOfMemory = 1,
  kCannotOpenArchive = 2,
  kInvalidArchive = 3,
  kVersionMismatch = 4,
  // 5 is not assigned.
  kIncorrectOldFile = 6,
  kCannotOpenOldFile = 7,
  kCannotCreateNewFile = 8,
  kNewFileCorrupted = 9,
  kOldIsNew = 10,
  kAlreadyPatched = 11,
  kWrongPassword = 12,
};

// The fixed text of a code; an empty text for 5 and for codes above 12.
const char* patch_result_message(uint16_t code);

}  // namespace zop
