/*
 * Converts text between UTF-8 and UTF-16 and builds paths from their parts. Both WideText
 * constructors go through widen, and a failed conversion or allocation leaves text_ null, which is
 * what valid() reports. The path helpers build on one another: beside calls in_folder_of, which
 * calls joined, and both find the folder's end with last_separator. They work on the characters
 * alone and ask the system nothing about the path.
 */
#include "platform/win32_wide.h"

#include <stdlib.h>
#include <string.h>
#include <wchar.h>

namespace platform {

namespace {

// `utf8` as UTF-16 in fresh memory, `extra` units left free after it.
wchar_t* widen(const char* utf8, size_t extra, size_t* length) {
  const size_t bytes = strlen(utf8);
  if (bytes > 0x7fffffff) return nullptr;
  int units = 0;
  // The conversion call fails on a length of 0, so an empty text skips it and becomes just the
  // NUL.
  if (bytes > 0) {
    units = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, static_cast<int>(bytes), nullptr, 0);
    if (units <= 0) return nullptr;
  }
  wchar_t* wide = static_cast<wchar_t*>(malloc((static_cast<size_t>(units) + extra + 1) * sizeof(wchar_t)));
  if (!wide) return nullptr;
  if (bytes > 0) MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, static_cast<int>(bytes), wide, units);
  // The length passed above leaves out the NUL, so the conversion writes none.
  wide[units] = L'\0';
  *length = static_cast<size_t>(units);
  return wide;
}

}  // namespace

WideText::WideText(const char* utf8) {
  size_t length = 0;
  text_ = widen(utf8, 0, &length);
}

WideText::WideText(const char* folder, const char* name) {
  size_t folder_length = 0, name_length = 0;
  wchar_t* wide_folder = widen(folder, 0, &folder_length);
  wchar_t* wide_name = widen(name, 0, &name_length);
  if (wide_folder && wide_name) {
    // A folder given with its separator ("C:\", "/") takes no second one.
    const bool ends_in_separator = folder_length > 0 && (wide_folder[folder_length - 1] == L'\\' ||
                                                         wide_folder[folder_length - 1] == L'/' ||
                                                         wide_folder[folder_length - 1] == L':');
    text_ = joined(wide_folder, ends_in_separator ? L"" : L"\\", wide_name);
  }
  // Either may be null here, which free() ignores.
  free(wide_folder);
  free(wide_name);
}

WideText::~WideText() { free(text_); }

wchar_t* WideText::release() {
  wchar_t* text = text_;
  text_ = nullptr;
  return text;
}

bool to_utf8(const wchar_t* wide, char* out, size_t capacity) {
  if (capacity == 0 || capacity > 0x7fffffff) return false;
  // The length of -1 takes the NUL along, so three ASCII letters need a capacity of 4.
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, wide, -1, out, static_cast<int>(capacity), nullptr, nullptr);
  return bytes > 0;
}

const wchar_t* last_separator(const wchar_t* path) {
  const wchar_t* found = nullptr;
  for (const wchar_t* p = path; *p; ++p)
    if (*p == L'\\' || *p == L'/') found = p;
  return found;
}

wchar_t* joined(const wchar_t* a, const wchar_t* b, const wchar_t* c) {
  const size_t la = wcslen(a), lb = wcslen(b), lc = wcslen(c);
  wchar_t* text = static_cast<wchar_t*>(malloc((la + lb + lc + 1) * sizeof(wchar_t)));
  if (!text) return nullptr;
  memcpy(text, a, la * sizeof(wchar_t));
  memcpy(text + la, b, lb * sizeof(wchar_t));
  memcpy(text + la + lb, c, (lc + 1) * sizeof(wchar_t));
  return text;
}

wchar_t* in_folder_of(const wchar_t* path, const wchar_t* a, const wchar_t* b) {
  const wchar_t* separator = last_separator(path);
  // For "dir\a.txt" the separator is at 3 and the length 4, which keeps "dir\"; a bare name gives
  // 0 and an empty folder.
  const size_t length = separator ? static_cast<size_t>(separator - path) + 1 : 0;
  wchar_t* folder = static_cast<wchar_t*>(malloc((length + 1) * sizeof(wchar_t)));
  if (!folder) return nullptr;
  memcpy(folder, path, length * sizeof(wchar_t));
  folder[length] = L'\0';
  wchar_t* named = joined(folder, a, b);
  free(folder);
  return named;
}

wchar_t* beside(const wchar_t* path, const wchar_t* prefix, const wchar_t* suffix) {
  const wchar_t* separator = last_separator(path);
  // With "." and ".old", "dir\a.txt" becomes "dir\.a.txt" here and "dir\.a.txt.old" below.
  wchar_t* named = in_folder_of(path, prefix, separator ? separator + 1 : path);
  if (!named) return nullptr;
  wchar_t* whole = joined(named, suffix);
  free(named);
  return whole;
}

}  // namespace platform
