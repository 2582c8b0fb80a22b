// Golden archives are kept without a patch program in front of them, since
// the program's bytes change with every build. Their module offsets count
// from the start of a patch whose program takes exactly kStubRoom bytes; a
// test puts the program under test there and fills the rest of the room with
// zero bytes, which the program never reads.
#pragma once

#include <cstdint>

namespace golden {

// Room for the patch program under every build, the sanitizers' included.
constexpr uint32_t kStubRoom = 4 * 1024 * 1024;

}  // namespace golden
