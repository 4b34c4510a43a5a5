// One record of a renderer's log, as the log dialog shows it: a level, a text, two details and
// the render's progress.
#pragma once

#include <cstdint>
#include <string>

namespace renderlog {

// The host's log levels, value for value (the host converts by value).
enum class Level : std::int32_t {
  Debug = 0,
  Trace = 1,
  Detail = 2,
  Progress = 3,
  Info = 4,
  Config = 5,  // the renderer's configuration
  Warning = 6,
  Error = 7,
};

// A level received as a number (from the network): one outside the host's levels counts as Info.
Level LevelFromNumber(std::int64_t number);

struct Record {
  Level level = Level::Info;
  std::string text;
  std::string detail1;
  std::string detail2;
  float progress = 0.0f;  // finished fraction; -1 on a render stopped before its target
};

}  // namespace renderlog
