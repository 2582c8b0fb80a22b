// The last-write stamp a NEW file gets from its module's modify_time. The
// stamp has two-second resolution in local time, and only local times from
// 1980-01-01 to 2107-12-31 can be stored; local time follows TZ, or, when TZ
// is not set, a zone five hours west of UTC with daylight saving time from
// 2:00 standard time on the first Sunday of April (the last Sunday of April
// before 1987) to 2:00 standard time on the last Sunday of October.
#pragma once

#include <cstdint>

#include "platform/patch/time_zone.h"

namespace zop {

// Calendar fields of a count of seconds since 1970-01-01, in the same frame.
platform::CivilTime civil_from_seconds(int64_t seconds);

// Local time in the zone used when TZ is not set.
platform::CivilTime default_zone_local_time(int64_t utc_seconds);

// Local time by TZ when it is set, else by the default zone.
bool local_time_of(int64_t utc_seconds, platform::CivilTime* local);

// The instant to give the file: modify_time moved back one second when its
// local second is odd. False when the local time cannot be stored, and the
// file then keeps the time it was written at.
bool stamp_instant(uint32_t modify_time, int64_t* instant);

}  // namespace zop
