#include "platform/posix_extended_attributes.h"

#include <stdlib.h>
#include <string.h>
#include <sys/xattr.h>

#include <cerrno>

namespace platform {

namespace {

// The names of a file's extended attributes, NUL-separated, in a buffer the
// caller frees. A file system without extended attributes has none: a null
// list of size 0. False when the list cannot be had.
bool attribute_names(int fd, char** names, ssize_t* size) {
  *names = nullptr;
  *size = flistxattr(fd, nullptr, 0);
  if (*size < 0) {
    *size = 0;
    return errno == ENOTSUP;
  }
  if (*size == 0) return true;
  *names = static_cast<char*>(malloc(static_cast<size_t>(*size)));
  if (*names == nullptr) return false;
  // A list that grew since its size was asked fails with ERANGE.
  *size = flistxattr(fd, *names, static_cast<size_t>(*size));
  return *size >= 0;
}

bool list_holds(const char* names, ssize_t size, const char* name) {
  for (const char* n = names; n < names + size; n += strlen(n) + 1)
    if (strcmp(n, name) == 0) return true;
  return false;
}

bool copy_attribute(int from, int to, const char* name) {
  const ssize_t size = fgetxattr(from, name, nullptr, 0);
  if (size < 0) return false;
  void* value = malloc(size > 0 ? static_cast<size_t>(size) : 1);
  if (value == nullptr) return false;
  const ssize_t got = fgetxattr(from, name, value, static_cast<size_t>(size));
  const bool copied = got >= 0 && fsetxattr(to, name, value, static_cast<size_t>(got), 0) == 0;
  free(value);
  return copied;
}

}  // namespace

bool copy_extended_attributes(int from, int to) {
  char* wanted = nullptr;
  char* present = nullptr;
  ssize_t wanted_size = 0;
  ssize_t present_size = 0;
  bool copied = attribute_names(from, &wanted, &wanted_size) && attribute_names(to, &present, &present_size);
  for (const char* n = present; copied && n < present + present_size; n += strlen(n) + 1)
    if (!list_holds(wanted, wanted_size, n)) copied = fremovexattr(to, n) == 0;
  for (const char* n = wanted; copied && n < wanted + wanted_size; n += strlen(n) + 1)
    copied = copy_attribute(from, to, n);
  free(wanted);
  free(present);
  return copied;
}

}  // namespace platform
