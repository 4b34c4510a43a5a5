// The header arguments a selected header's command reads while it runs.
#pragma once

class KORAfrCommandHeaderArgs;

namespace koremu::core {

// Makes `args` the current arguments until the scope ends.
class CurrentArgumentsScope {
 public:
  explicit CurrentArgumentsScope(KORAfrCommandHeaderArgs* args);
  ~CurrentArgumentsScope();
  CurrentArgumentsScope(const CurrentArgumentsScope&) = delete;
  CurrentArgumentsScope& operator=(const CurrentArgumentsScope&) = delete;

 private:
  KORAfrCommandHeaderArgs* _saved;
};

}  // namespace koremu::core
