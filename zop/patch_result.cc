#include "zop/patch_result.h"

namespace zop {

namespace {

// Indexed by code. The blank before "!" differs between texts on purpose:
// they are shown exactly as users and scripts have always seen them.
const char* const kMessages[] = {
    "OK!",
    "Out of memory !",
    "Can't open ZOP file !",
    "Invalid ZOP file !",
    "ZOP file version mismatch !",
    "",
    "Incorrect OLD file !",
    "Can't open OLD file !",
    "Can't create NEW file !",
    "General failure: NEW file corrupted !",
    "OLD and NEW can't be the same file !",
    "NEW file was already patched!",
    "Wrong password!",
};

}  // namespace

const char* patch_result_message(uint16_t code) {
  return code < sizeof kMessages / sizeof kMessages[0] ? kMessages[code] : "";
}

}  // namespace zop
