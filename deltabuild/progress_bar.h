// Progress on standard error while a patch is built. On a terminal: one
// line redrawn in place. Elsewhere (a log, a pipe, a build server): a plain
// line every few seconds of work, so a long build shows that it is alive
// without filling the log; a short build writes none.
#pragma once

#include <functional>
#include <string>

namespace deltabuild {

class ProgressBar {
 public:
  enum class Style { kOff, kRedrawn, kLines };
  using Clock = std::function<double()>;                      // seconds, never going back
  using Writer = std::function<void(const std::string& text)>;

  // The clock and writer default to the steady clock and standard error.
  explicit ProgressBar(Style style, Clock clock = {}, Writer writer = {});
  ~ProgressBar() { clear(); }

  void show(const std::string& label, double fraction);
  // Removes a redrawn line, so that what follows starts on a clean line.
  void clear();

  static constexpr double kLineSeconds = 5;

 private:
  Style style_;
  Clock clock_;
  Writer writer_;
  double last_line_time_ = 0;
  bool drawn_ = false;
  int last_percent_ = -1;
  std::string last_label_;
};

}  // namespace deltabuild
