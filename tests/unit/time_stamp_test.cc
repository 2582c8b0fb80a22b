#include "zop/time_stamp.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Seconds since 1970 of a UTC date and time.
int64_t utc(int year, int month, int day, int hour, int minute, int second) {
  int64_t days = 0;
  for (int y = 1970; y < year; ++y) days += (y % 4 == 0 && (y % 100 != 0 || y % 400 == 0)) ? 366 : 365;
  static const int kMonthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  for (int m = 1; m < month; ++m)
    days += kMonthDays[m - 1] + (m == 2 && year % 4 == 0 && (year % 100 != 0 || year % 400 == 0));
  days += day - 1;
  return days * 86400 + hour * 3600 + minute * 60 + second;
}

std::string text(const platform::CivilTime& t) {
  char out[32];
  snprintf(out, sizeof out, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute, t.second);
  return out;
}

TEST(CivilTime, FromSeconds) {
  EXPECT_EQ(text(zop::civil_from_seconds(0)), "1970-01-01 00:00:00");
  EXPECT_EQ(text(zop::civil_from_seconds(951782400)), "2000-02-29 00:00:00");
  EXPECT_EQ(text(zop::civil_from_seconds(4294967295)), "2106-02-07 06:28:15");
  EXPECT_EQ(text(zop::civil_from_seconds(-1)), "1969-12-31 23:59:59");
  EXPECT_EQ(utc(2000, 2, 29, 0, 0, 0), 951782400);
}

TEST(DefaultZone, LocalTimes) {
  const struct {
    int64_t utc;
    const char* local;
  } cases[] = {
      {utc(1996, 1, 1, 0, 0, 0), "1995-12-31 19:00:00"},
      {utc(1996, 7, 1, 12, 0, 1), "1996-07-01 08:00:01"},
      {utc(1996, 2, 29, 12, 0, 0), "1996-02-29 07:00:00"},
      // 1996: daylight time from the first Sunday of April, 7 April...
      {utc(1996, 4, 7, 6, 59, 59), "1996-04-07 01:59:59"},
      {utc(1996, 4, 7, 7, 0, 0), "1996-04-07 03:00:00"},
      // ...to 2:00 standard time on the last Sunday of October, 27 October.
      {utc(1996, 10, 27, 6, 59, 59), "1996-10-27 02:59:59"},
      {utc(1996, 10, 27, 7, 0, 0), "1996-10-27 02:00:00"},
      // Before 1987 it began on the last Sunday of April: 27 April 1986.
      {utc(1986, 4, 6, 12, 0, 0), "1986-04-06 07:00:00"},
      {utc(1986, 4, 27, 6, 59, 59), "1986-04-27 01:59:59"},
      {utc(1986, 4, 27, 7, 0, 0), "1986-04-27 03:00:00"},
      // 1987: the first Sunday of April is 5 April.
      {utc(1987, 4, 5, 7, 0, 0), "1987-04-05 03:00:00"},
  };
  for (const auto& c : cases) EXPECT_EQ(text(zop::default_zone_local_time(c.utc)), c.local) << c.local;
}

}  // namespace
