// A reason why the patch cannot be built, worded for the user: it names the
// file and the problem.
#pragma once

#include <stdexcept>
#include <string>

namespace deltabuild {

class BuildError : public std::runtime_error {
 public:
  explicit BuildError(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace deltabuild
