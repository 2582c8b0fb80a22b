// A path's last part: the name in the folder that holds it. Every step on a
// file takes the folder, opened once, and this name in it.
#pragma once

#include "platform/patch/files.h"

namespace zop {

inline const char* last_part(const char* path) {
  const char* part = path;
  for (const char* p = path; *p; ++p)
    if (platform::parts_path(*p)) part = p + 1;
  return part;
}

}  // namespace zop
