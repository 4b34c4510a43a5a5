// Durations as the records write them.
#include "renderlog/Durations.h"

#include <cstdio>

namespace renderlog {

// Cuts to whole tenths first, then splits them: 3661250 ms is 36612 tenths, written "01:01:01.2".
// Hours are not wrapped into days, so 100 hours print three digits.
std::string FormatDuration(std::int64_t ms) {
  if (ms < 0) ms = 0;
  const std::int64_t tenths = ms / 100;
  char text[32];
  std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld.%lld", static_cast<long long>(tenths / 36000),
                static_cast<long long>(tenths / 600 % 60), static_cast<long long>(tenths / 10 % 60),
                static_cast<long long>(tenths % 10));
  return text;
}

}  // namespace renderlog
