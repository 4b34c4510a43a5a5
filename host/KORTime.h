// The host's time class: a moment in whole seconds since the Unix epoch.
#pragma once

#include "KORHostExport.h"

#include <cstdint>

class KOR_HOST_API KORTime {
 public:
  explicit KORTime(std::int64_t secondsSinceEpoch);
  // Time-zone selector 0 is UTC; any other value is local time.
  int GetHour(int timeZone) const;
  int GetMinute(int timeZone) const;
  int GetSecond(int timeZone) const;

 private:
  std::int64_t _seconds;
};
