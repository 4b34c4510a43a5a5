// Levels received as numbers.
#include "renderlog/Record.h"

namespace renderlog {

Level LevelFromNumber(std::int64_t number) {
  return number >= static_cast<std::int64_t>(Level::Debug) && number <= static_cast<std::int64_t>(Level::Error)
             ? static_cast<Level>(number)
             : Level::Info;
}

}  // namespace renderlog
