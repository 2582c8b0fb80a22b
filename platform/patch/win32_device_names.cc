#include "platform/patch/win32_device_names.h"

#include <stddef.h>

namespace platform {

namespace {

bool separates(wchar_t c) { return c == L'\\' || c == L'/'; }

// Whether `text` starts with a drive's letter and colon ("C:").
bool starts_with_drive(const wchar_t* text) {
  return ((text[0] >= L'A' && text[0] <= L'Z') || (text[0] >= L'a' && text[0] <= L'z')) && text[1] == L':';
}

wchar_t upper(wchar_t c) { return c >= L'a' && c <= L'z' ? static_cast<wchar_t>(c - (L'a' - L'A')) : c; }

// Whether the `length` characters at `text` spell `word` (upper case ASCII)
// in any case.
bool spells(const wchar_t* text, size_t length, const char* word) {
  size_t i = 0;
  for (; i < length && word[i]; ++i)
    if (upper(text[i]) != static_cast<wchar_t>(word[i])) return false;
  return i == length && !word[i];
}

// A digit that ends a serial or parallel port's name: 0 to 9, and the
// superscript one, two and three, which Windows reads as digits there.
bool port_digit(wchar_t c) { return (c >= L'0' && c <= L'9') || c == 0x00B9 || c == 0x00B2 || c == 0x00B3; }

// Whether one part of a path, `length` characters at `part`, is a reserved
// device name. Windows reads such a part only up to its first dot or colon,
// and without the spaces before that.
bool reserved_part(const wchar_t* part, size_t length) {
  size_t base = 0;
  while (base < length && part[base] != L'.' && part[base] != L':') ++base;
  while (base > 0 && part[base - 1] == L' ') --base;
  static const char* const kDevices[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
  for (const char* device : kDevices)
    if (spells(part, base, device)) return true;
  return base == 4 && (spells(part, 3, "COM") || spells(part, 3, "LPT")) && port_digit(part[3]);
}

// The length of the device namespace's prefix that `path` starts with: 4
// for "\\.\", "\\?\" or "\??\" (either separator), 3 for a bare "\\." or
// "\\?"; else 0.
size_t device_prefix(const wchar_t* path) {
  const bool prefixed = separates(path[0]) && ((separates(path[1]) && (path[2] == L'.' || path[2] == L'?')) ||
                                               (path[1] == L'?' && path[2] == L'?'));
  if (!prefixed) return 0;
  if (path[3] == L'\0') return 3;
  return separates(path[3]) ? 4 : 0;
}

// Whether what follows "\\?\" is a drive's folder ("C:\...") or a share
// ("UNC\server\share..."): a file's path written so that Windows takes it
// as it stands. Anything else there (GLOBALROOT, a volume, a pipe) is a
// device or leads through one.
bool file_namespace(const wchar_t* rest) {
  return (starts_with_drive(rest) && separates(rest[2])) || (spells(rest, 3, "UNC") && separates(rest[3]));
}

}  // namespace

bool names_a_device(const wchar_t* path) {
  const size_t prefix = device_prefix(path);
  if (prefix == 3 || (prefix == 4 && (path[2] == L'.' || !file_namespace(path + 4)))) return true;
  const wchar_t* part = path + prefix;
  if (starts_with_drive(part)) part += 2;  // "C:NUL" names the device as "NUL" does
  while (*part) {
    size_t length = 0;
    while (part[length] && !separates(part[length])) ++length;
    if (reserved_part(part, length)) return true;
    part += length;
    while (separates(*part)) ++part;
  }
  return false;
}

}  // namespace platform
