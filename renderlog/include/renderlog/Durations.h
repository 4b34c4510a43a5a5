// How the renderer's records write durations.
#pragma once

#include <cstdint>
#include <string>

namespace renderlog {

// "HH:MM:SS.t" (tenths, cut, not rounded); a negative duration is written as zero.
std::string FormatDuration(std::int64_t ms);

}  // namespace renderlog
