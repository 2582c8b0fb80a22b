// Linux implementation of platform/patch/time_zone.h.
#include <stdlib.h>
#include <time.h>

#include "platform/patch/time_zone.h"

namespace platform {

namespace {

// Read once, before anything asks, as the C library's own handling does.
struct TimeZoneSetting {
  bool is_set;
  TimeZoneSetting() : is_set(getenv("TZ") != nullptr) { tzset(); }
};

const TimeZoneSetting& time_zone() {
  static TimeZoneSetting setting;
  return setting;
}

}  // namespace

bool time_zone_is_set() { return time_zone().is_set; }

bool local_time_by_tz(int64_t utc_seconds, CivilTime* local) {
  time_zone();
  const time_t t = static_cast<time_t>(utc_seconds);
  struct tm parts;
  if (!localtime_r(&t, &parts)) return false;
  local->year = parts.tm_year + 1900;
  local->month = parts.tm_mon + 1;
  local->day = parts.tm_mday;
  local->hour = parts.tm_hour;
  local->minute = parts.tm_min;
  local->second = parts.tm_sec;
  return true;
}

}  // namespace platform
