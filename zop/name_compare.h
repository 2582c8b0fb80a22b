// Whether two file names are the same name. No path is resolved, so
// "FOO.DLL" and "./FOO.DLL" are different names.
#pragma once

namespace zop {

// As the installer compares an OLD and a NEW name: equal length, ASCII
// letters equal regardless of case, every other byte identical.
bool same_name(const char* a, const char* b);

// As the file system tells names apart, where it matters which file a name
// reaches: on Windows as same_name, elsewhere byte for byte.
bool same_file_name(const char* a, const char* b);

}  // namespace zop
