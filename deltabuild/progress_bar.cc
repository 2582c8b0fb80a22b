#include "deltabuild/progress_bar.h"

#include <algorithm>
#include <cstdio>

namespace deltabuild {

namespace {
constexpr int kBarWidth = 30;
constexpr size_t kLabelWidth = 40;
}  // namespace

void ProgressBar::show(const std::string& label, double fraction) {
  if (!enabled_) return;
  const int percent = static_cast<int>(std::clamp(fraction, 0.0, 1.0) * 100);
  if (percent == last_percent_ && label == last_label_) return;
  last_percent_ = percent;
  last_label_ = label;
  // Long names keep their end, which tells files apart best.
  std::string shown = label.size() > kLabelWidth ? "..." + label.substr(label.size() - kLabelWidth + 3) : label;
  const int filled = percent * kBarWidth / 100;
  std::fprintf(stderr, "\r%-*s [%s%s] %3d%%", static_cast<int>(kLabelWidth), shown.c_str(),
               std::string(filled, '#').c_str(), std::string(kBarWidth - filled, ' ').c_str(), percent);
  std::fflush(stderr);
  drawn_ = true;
}

void ProgressBar::clear() {
  if (!drawn_) return;
  std::fprintf(stderr, "\r%*s\r", static_cast<int>(kLabelWidth + kBarWidth + 8), "");
  std::fflush(stderr);
  drawn_ = false;
  last_percent_ = -1;
}

}  // namespace deltabuild
