// What the patch program must do with a golden archive, read from the
// `.expect` file beside it. One line each, `#` starts a comment:
//
//   put NAME SOURCE     before every run, files/SOURCE is copied to NAME
//   run ARGUMENTS...    a run of `./patch ARGUMENTS` without a terminal
//   status N            its exit status
//   out "TEXT"          all it wrote to standard output
//   err "TEXT"          what it wrote to standard error; the lines of a
//                       run are joined
//   file NAME SOURCE    afterwards NAME holds the bytes of files/SOURCE
//   file NAME *         afterwards NAME stands, whatever it holds
//
// After a run its `file` lines name every file in the folder but the patch.
// TEXT is quoted with the escapes \n \r \t \\ \" and \xNN.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace golden {

struct ExpectedFile {
  std::string name;
  std::string source;  // "*": any content
};

struct ExpectedRun {
  std::string arguments;
  int status = -1;
  std::string out;
  std::string err;
  std::vector<ExpectedFile> files;
};

struct Expectation {
  std::vector<std::pair<std::string, std::string>> puts;  // name, source
  std::vector<ExpectedRun> runs;
};

// Throws std::runtime_error naming the line at fault.
Expectation read_expectation(const std::filesystem::path& path);

// The text inside a quoted TEXT; throws std::runtime_error when it is not
// well quoted.
std::string unquote(const std::string& quoted);

}  // namespace golden
