// UTC wall-clock time broken into fields, for log lines and file times.
#include "platform/DateTime.h"

#include <ctime>

#include "platform/Log.h"

namespace vorn {

DateTime DateTime::FromUnix(int64_t seconds, int64_t nanoseconds) {
  DateTime result;
  time_t t = static_cast<time_t>(seconds);
  tm parts{};
  // gmtime_r fails for seconds it cannot represent, and the result then stays all zeros.
  if (!gmtime_r(&t, &parts)) return result;
  // tm counts years from 1900 and months from 0, so both are shifted; tm_mon 0 becomes month 1.
  result.year = static_cast<uint16_t>(parts.tm_year + 1900);
  result.month = static_cast<uint8_t>(parts.tm_mon + 1);
  result.day = static_cast<uint8_t>(parts.tm_mday);
  result.hour = static_cast<uint8_t>(parts.tm_hour);
  result.minute = static_cast<uint8_t>(parts.tm_min);
  result.second = static_cast<uint8_t>(parts.tm_sec);
  // The sub-second part is truncated, not rounded: 999,999,999 ns gives 999 ms.
  result.millisecond = static_cast<uint16_t>(nanoseconds / 1000000);
  return result;
}

bool DateTime::TryUTCNow(DateTime& out) {
  timespec now{};
  if (clock_gettime(CLOCK_REALTIME, &now) != 0) return false;
  out = FromUnix(now.tv_sec, now.tv_nsec);
  // Year 0 only comes from the zeros FromUnix leaves on failure, so it marks a failed conversion.
  return out.year != 0;
}

DateTime DateTime::UTCNow() {
  DateTime result;
  if (!TryUTCNow(result)) {
    VORN_WARN("vorn::DateTime::UTCNow" << ": Failed getting current UTC time.");
    result = DateTime{};
  }
  return result;
}

}  // namespace vorn
