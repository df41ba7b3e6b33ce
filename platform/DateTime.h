// A calendar time in UTC, to the millisecond.
#pragma once

#include <cstdint>

namespace vorn {

struct DateTime {
  uint16_t year = 0;
  uint8_t month = 0;
  uint8_t day = 0;
  uint8_t hour = 0;
  uint8_t minute = 0;
  uint8_t second = 0;
  uint16_t millisecond = 0;

  // The current time; on failure logs a warning and returns all zeros.
  static DateTime UTCNow();
  // The same without logging: the logger asks through this so a failure cannot recurse into it.
  static bool TryUTCNow(DateTime& out);
  // Seconds and nanoseconds since the Unix epoch to UTC.
  static DateTime FromUnix(int64_t seconds, int64_t nanoseconds);

  bool operator==(const DateTime&) const = default;
};

}  // namespace vorn
