// Progress without a terminal: a plain line once every few seconds of work,
// none for work shorter than that; on a terminal a line redrawn in place.
#include "deltabuild/progress_bar.h"

#include <gtest/gtest.h>

namespace {

using deltabuild::ProgressBar;

TEST(ProgressBar, PlainLinesEveryFewSecondsWithoutATerminal) {
  double now = 100;
  std::string written;
  {
    ProgressBar bar(ProgressBar::Style::kLines, [&] { return now; }, [&](const std::string& t) { written += t; });
    const struct {
      double seconds;  // since the bar was made
      double fraction;
    } calls[] = {{0.5, 0.1}, {4.9, 0.2}, {5.0, 0.3}, {6.0, 0.4}, {9.9, 0.5}, {10.0, 0.6}, {30.0, 1.0}};
    for (const auto& c : calls) {
      now = 100 + c.seconds;
      bar.show("[1/2] big.bin", c.fraction);
    }
  }
  EXPECT_EQ(written,
            "deltabuild: [1/2] big.bin: 30%\n"
            "deltabuild: [1/2] big.bin: 60%\n"
            "deltabuild: [1/2] big.bin: 100%\n");
}

TEST(ProgressBar, ShortWorkWritesNothing) {
  double now = 0;
  std::string written;
  ProgressBar bar(ProgressBar::Style::kLines, [&] { return now; }, [&](const std::string& t) { written += t; });
  for (; now < ProgressBar::kLineSeconds - 0.5; now += 0.5) bar.show("small", now / 5);
  bar.clear();
  EXPECT_EQ(written, "");
}

TEST(ProgressBar, RedrawnOnATerminalAndClearedAtTheEnd) {
  std::string written;
  {
    ProgressBar bar(ProgressBar::Style::kRedrawn, [] { return 0.0; }, [&](const std::string& t) { written += t; });
    bar.show("f", 0.5);
    bar.show("f", 0.5);  // nothing new: not drawn again
    bar.show("f", 1.0);
  }
  EXPECT_EQ(std::count(written.begin(), written.end(), '\r'), 4) << written;  // two lines, cleared once
  EXPECT_EQ(written.find('\n'), std::string::npos);
  EXPECT_NE(written.find(" 50%"), std::string::npos);
  EXPECT_NE(written.find("100%"), std::string::npos);
}

}  // namespace
