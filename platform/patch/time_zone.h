// Local time as the C library's time-zone handling gives it, by the TZ
// environment variable. One implementation file per platform.
#pragma once

#include <cstdint>

namespace platform {

// Broken-down local time.
struct CivilTime {
  int year;    // e.g. 1996
  int month;   // 1 to 12
  int day;     // 1 to 31
  int hour;
  int minute;
  int second;
};

// True when the TZ environment variable is set (read once, at start).
bool time_zone_is_set();
// Local time of `utc_seconds` by the TZ setting; false when it cannot be had.
bool local_time_by_tz(int64_t utc_seconds, CivilTime* local);

}  // namespace platform
