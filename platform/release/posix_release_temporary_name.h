// The name a copy has in its folder before it takes the file's name: hidden,
// and of a shape by which a later release knows what an interrupted one left.
#pragma once

#include <stddef.h>

namespace platform {

// ".release-" and six letters or digits, as releases have always named them.
constexpr char kTemporaryPrefix[] = ".release-";
constexpr size_t kTemporaryRandomLength = 6;
constexpr size_t kTemporaryNameSize = sizeof kTemporaryPrefix + kTemporaryRandomLength;

// Writes a fresh name of that shape, NUL-terminated, into `name`.
void make_temporary_name(char (&name)[kTemporaryNameSize]);

bool is_temporary_name(const char* name);

}  // namespace platform
