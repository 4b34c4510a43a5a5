// The host's time: hour, minute and second of a moment, in UTC (selector 0) or local time.
#include "KORTime.h"

#include <ctime>

namespace {

// The broken-down time, or all zeros when the moment cannot be represented.
std::tm Broken(std::int64_t seconds, int timeZone) {
  std::tm result{};
  const auto moment = static_cast<std::time_t>(seconds);
  const bool ok = timeZone == 0 ? gmtime_r(&moment, &result) != nullptr
                                : localtime_r(&moment, &result) != nullptr;
  if (!ok) result = std::tm{};
  return result;
}

}  // namespace

KORTime::KORTime(std::int64_t secondsSinceEpoch) : _seconds(secondsSinceEpoch) {}
int KORTime::GetHour(int timeZone) const { return Broken(_seconds, timeZone).tm_hour; }
int KORTime::GetMinute(int timeZone) const { return Broken(_seconds, timeZone).tm_min; }
int KORTime::GetSecond(int timeZone) const { return Broken(_seconds, timeZone).tm_sec; }
