// The host's time: hour, minute and second of a moment, in UTC (selector 0) or local time.
#include "KORTime.h"

#include <ctime>

namespace {

// The broken-down time, or all zeros when the moment cannot be represented. The last moment
// asked for is remembered per thread: a caller reads hour, minute and second of one moment in
// a row, and a log of many records mostly repeats the same second.
std::tm Broken(std::int64_t seconds, int timeZone) {
  struct Last {
    bool valid = false;
    std::int64_t seconds = 0;
    bool utc = true;
    std::tm result{};
  };
  thread_local Last last;
  const bool utc = timeZone == 0;
  // Local time can change under a cached moment (the zone is set again): only UTC is kept.
  if (utc && last.valid && last.seconds == seconds && last.utc) return last.result;
  std::tm result{};
  const auto moment = static_cast<std::time_t>(seconds);
  const bool ok = timeZone == 0 ? gmtime_r(&moment, &result) != nullptr
                                : localtime_r(&moment, &result) != nullptr;
  if (!ok) result = std::tm{};
  if (utc) last = Last{true, seconds, true, result};
  return result;
}

}  // namespace

KORTime::KORTime(std::int64_t secondsSinceEpoch) : _seconds(secondsSinceEpoch) {}
int KORTime::GetHour(int timeZone) const { return Broken(_seconds, timeZone).tm_hour; }
int KORTime::GetMinute(int timeZone) const { return Broken(_seconds, timeZone).tm_min; }
int KORTime::GetSecond(int timeZone) const { return Broken(_seconds, timeZone).tm_sec; }
