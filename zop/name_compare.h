// Whether two file names are the same name: equal length, ASCII letters equal
// regardless of case, every other byte identical. No path is resolved, so
// "FOO.DLL" and "./FOO.DLL" are different names.
#pragma once

namespace zop {

bool same_name(const char* a, const char* b);

}  // namespace zop
