// Calendar time to epoch milliseconds, and quiet modification-time reads.
#include "engine/shaders/FileTime.h"

#include "platform/File.h"

namespace vorn::FileTime {

namespace {
// Days from 1970-01-01 to a proleptic Gregorian date.
int64_t DaysFromCivil(int64_t year, int64_t month, int64_t day) {
  year -= month <= 2 ? 1 : 0;
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const int64_t yearOfEra = year - era * 400;
  const int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}
}  // namespace

int64_t ToUnixMilliseconds(const DateTime& time) {
  const int64_t days = DaysFromCivil(time.year, time.month, time.day);
  const int64_t seconds = days * 86400 + time.hour * 3600 + time.minute * 60 + time.second;
  return seconds * 1000 + time.millisecond;
}

std::optional<DateTime> Read(std::string_view path) {
  // The nanosecond read stays silent for a missing file; bins ask about missing files all the time.
  const std::optional<int64_t> ns = File::GetModificationTimeNs(path);
  if (!ns) return std::nullopt;
  const int64_t seconds = *ns >= 0 ? *ns / 1000000000 : -((-*ns + 999999999) / 1000000000);
  const DateTime time = DateTime::FromUnix(seconds, *ns - seconds * 1000000000);
  if (time.year == 0) return std::nullopt;
  return time;
}

}  // namespace vorn::FileTime
