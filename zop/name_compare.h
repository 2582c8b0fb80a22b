// Whether two file names are the same name as the file system of the
// platform tells names apart: byte for byte on Linux; on Windows, ASCII
// letters without regard to case and every other byte identical. No path is
// resolved, so "FOO.DLL" and "./FOO.DLL" are different names.
#pragma once

namespace zop {

bool same_name(const char* a, const char* b);

}  // namespace zop
