// A one-line progress report on standard error, redrawn in place; drawn only
// when standard error is a terminal and the work is long enough to wait for.
#pragma once

#include <cstdint>
#include <string>

namespace deltabuild {

class ProgressBar {
 public:
  // `enabled` false makes every call do nothing.
  explicit ProgressBar(bool enabled) : enabled_(enabled) {}
  ~ProgressBar() { clear(); }

  void show(const std::string& label, double fraction);
  // Removes the line, so that what follows starts on a clean line.
  void clear();

 private:
  bool enabled_;
  bool drawn_ = false;
  int last_percent_ = -1;
  std::string last_label_;
};

}  // namespace deltabuild
