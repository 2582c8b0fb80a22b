// UTF-8 texts as the wide-character API takes them. Names and texts are
// UTF-8 everywhere else in the program; each call to the system converts
// them here, and a text that is not valid UTF-8 converts to nothing, so that
// the call that needed it fails as it would for a missing file.
#pragma once

#include <windows.h>

#include <cstddef>

namespace platform {

// A UTF-8 text, or two joined by a backslash (a folder and a name in it),
// as UTF-16 in memory of its own.
class WideText {
 public:
  explicit WideText(const char* utf8);
  WideText(const char* folder, const char* name);
  ~WideText();
  WideText(const WideText&) = delete;
  WideText& operator=(const WideText&) = delete;

  // False when the text was not valid UTF-8 or no memory was left.
  bool valid() const { return text_ != nullptr; }
  // The text; an empty one when not valid, which names no file.
  const wchar_t* get() const { return text_ ? text_ : L""; }
  // Hands the text over, to be released with free(); null when not valid.
  wchar_t* release();

 private:
  wchar_t* text_ = nullptr;
};

// Converts a NUL-terminated UTF-16 text to UTF-8 in `out`; false when it
// does not fit `capacity` bytes with its NUL.
bool to_utf8(const wchar_t* wide, char* out, size_t capacity);

// The last backslash or slash of a path, or null.
const wchar_t* last_separator(const wchar_t* path);

// A fresh UTF-16 text (released with free()): `a` then `b` then `c`; null
// when no memory is left.
wchar_t* joined(const wchar_t* a, const wchar_t* b, const wchar_t* c = L"");

// A fresh path (released with free()) in the folder of `path`: its folder
// part, separator included, then `a` and `b`; null when no memory is left.
wchar_t* in_folder_of(const wchar_t* path, const wchar_t* a, const wchar_t* b = L"");

// `path` with its last part given a prefix and a suffix, in the same
// folder, as a fresh path (released with free()); null when no memory is
// left.
wchar_t* beside(const wchar_t* path, const wchar_t* prefix, const wchar_t* suffix);

}  // namespace platform
