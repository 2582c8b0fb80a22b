// Windows implementation of platform/patch/time_zone.h: the C library's own TZ
// handling ("EST5EDT" and the like; the C library takes the United States'
// DST rules for any zone that has DST).
#include <stdlib.h>
#include <time.h>

#include "platform/patch/time_zone.h"

namespace platform {

namespace {

struct TimeZoneSetting {
  bool is_set;
  TimeZoneSetting() : is_set(getenv("TZ") != nullptr) { _tzset(); }
};

const TimeZoneSetting& time_zone() {
  static TimeZoneSetting setting;
  return setting;
}

}  // namespace

bool time_zone_is_set() { return time_zone().is_set; }

bool local_time_by_tz(int64_t utc_seconds, CivilTime* local) {
  time_zone();
  const __time64_t t = static_cast<__time64_t>(utc_seconds);
  const struct tm* found = _localtime64(&t);
  if (!found) return false;
  const struct tm parts = *found;
  local->year = parts.tm_year + 1900;
  local->month = parts.tm_mon + 1;
  local->day = parts.tm_mday;
  local->hour = parts.tm_hour;
  local->minute = parts.tm_min;
  local->second = parts.tm_sec;
  return true;
}

}  // namespace platform
