/*
 * Turns a label and a fraction into text for a terminal or a log. Each call works out a whole
 * percentage, then either writes a plain line once enough time has passed or redraws one line when
 * its percentage or label differs from the last drawn. Clearing blanks that line and forgets the
 * percentage.
 */
#include "deltabuild/progress_bar.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace deltabuild {

namespace {
constexpr int kBarWidth = 30;
constexpr size_t kLabelWidth = 40;

double steady_seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void write_to_stderr(const std::string& text) {
  std::fputs(text.c_str(), stderr);
  std::fflush(stderr);
}
}  // namespace

ProgressBar::ProgressBar(Style style, Clock clock, Writer writer)
    : style_(style), clock_(clock ? std::move(clock) : steady_seconds),
      writer_(writer ? std::move(writer) : write_to_stderr) {
  // The wait counts from construction, not from the first show().
  if (style_ == Style::kLines) last_line_time_ = clock_();
}

void ProgressBar::show(const std::string& label, double fraction) {
  if (style_ == Style::kOff) return;
  const int percent = static_cast<int>(std::clamp(fraction, 0.0, 1.0) * 100);
  if (style_ == Style::kLines) {
    const double now = clock_();
    if (now - last_line_time_ < kLineSeconds) return;
    last_line_time_ = now;
    writer_("deltabuild: " + label + ": " + std::to_string(percent) + "%\n");
    return;
  }
  if (percent == last_percent_ && label == last_label_) return;
  last_percent_ = percent;
  last_label_ = label;
  // Long names keep their end, which tells files apart best.
  std::string shown = label.size() > kLabelWidth ? "..." + label.substr(label.size() - kLabelWidth + 3) : label;
  // Rounds down: 50% fills 15 of 30 places and 99% fills 29, so a full bar means 100%.
  const int filled = percent * kBarWidth / 100;
  char line[256];
  std::snprintf(line, sizeof line, "\r%-*s [%s%s] %3d%%", static_cast<int>(kLabelWidth), shown.c_str(),
                std::string(filled, '#').c_str(), std::string(kBarWidth - filled, ' ').c_str(), percent);
  writer_(line);
  drawn_ = true;
}

void ProgressBar::clear() {
  if (!drawn_) return;
  // The 8 are " [", "] " and the four characters of "100%".
  writer_("\r" + std::string(kLabelWidth + kBarWidth + 8, ' ') + "\r");
  drawn_ = false;
  // No percentage equals -1, so the next show() draws even when nothing else changed.
  last_percent_ = -1;
}

}  // namespace deltabuild
