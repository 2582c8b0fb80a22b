/*
 * Turns a UTC modify time into an instant whose local second is even. The time goes through
 * local_time_of, which picks TZ or the default zone, and stamp_instant then checks the local year
 * and adjusts the UTC value. The default zone's daylight changes are found as day numbers, so the
 * calendar conversions run in both directions.
 */
#include "zop/time_stamp.h"

namespace zop {

namespace {

constexpr int64_t kSecondsPerDay = 86400;
constexpr int64_t kDefaultZoneOffset = -5 * 3600;  // standard time, west of UTC
constexpr int64_t kDaylightShift = 3600;

// Rounds toward negative infinity, so times before 1970 land in the right day: -1 second gives day
// -1, not 0.
int64_t floor_div(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// Days since 1970-01-01 of a proleptic Gregorian date.
int64_t days_from_civil(int64_t y, int m, int d) {
  // Years are counted from March, which puts the leap day last and keeps month offsets fixed:
  // April 1 gives doy 31.
  y -= m <= 2;
  const int64_t era = floor_div(y, 400);
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// 0 for Sunday.
int weekday(int64_t days) {
  const int64_t r = (days + 4) % 7;  // 1970-01-01 was a Thursday
  return static_cast<int>(r < 0 ? r + 7 : r);
}

int64_t first_sunday(int year, int month) {
  const int64_t first = days_from_civil(year, month, 1);
  // The outer % 7 keeps a month that starts on Sunday from skipping to the 8th.
  return first + (7 - weekday(first)) % 7;
}

int64_t last_sunday(int year, int month, int days_in_month) {
  const int64_t last = days_from_civil(year, month, days_in_month);
  return last - weekday(last);
}

}  // namespace

platform::CivilTime civil_from_seconds(int64_t seconds) {
  const int64_t days = floor_div(seconds, kSecondsPerDay);
  const int64_t in_day = seconds - days * kSecondsPerDay;
  const int64_t z = days + 719468;
  const int64_t era = floor_div(z, 146097);
  const int64_t doe = z - era * 146097;
  // The last term holds the final day of an era in year 399: 145999 / 365, where 146000 would give
  // 400.
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  platform::CivilTime t;
  t.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  t.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  t.year = static_cast<int>(yoe + era * 400 + (t.month <= 2));
  t.hour = static_cast<int>(in_day / 3600);
  t.minute = static_cast<int>(in_day / 60 % 60);
  t.second = static_cast<int>(in_day % 60);
  return t;
}

platform::CivilTime default_zone_local_time(int64_t utc_seconds) {
  const int64_t standard = utc_seconds + kDefaultZoneOffset;
  const int year = civil_from_seconds(standard).year;
  // Both changes happen at 2:00 local standard time.
  const int64_t start_day = year < 1987 ? last_sunday(year, 4, 30) : first_sunday(year, 4);
  const int64_t start = start_day * kSecondsPerDay + 2 * 3600;
  const int64_t end = last_sunday(year, 10, 31) * kSecondsPerDay + 2 * 3600;
  // Both bounds and the time compared are in standard time, so the shift is added only afterwards.
  const bool daylight = standard >= start && standard < end;
  return civil_from_seconds(standard + (daylight ? kDaylightShift : 0));
}

bool local_time_of(int64_t utc_seconds, platform::CivilTime* local) {
  if (platform::time_zone_is_set()) return platform::local_time_by_tz(utc_seconds, local);
  *local = default_zone_local_time(utc_seconds);
  return true;
}

bool stamp_instant(uint32_t modify_time, int64_t* instant) {
  platform::CivilTime local;
  if (!local_time_of(modify_time, &local)) return false;
  // The local year decides, so an instant already in 1980 UTC can still fail west of it.
  if (local.year < 1980 || local.year > 2107) return false;
  *instant = static_cast<int64_t>(modify_time) - (local.second & 1);
  return true;
}

}  // namespace zop
