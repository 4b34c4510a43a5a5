// The sizes the front ends render at.
#include "RenderPresets.h"

namespace korhost {

koremu::RenderOptions RenderPresetOptions(RenderPreset preset) {
  koremu::RenderOptions options;
  switch (preset) {
    case RenderPreset::Script:
      options.width = 160;
      options.height = 90;
      options.targetSamples = 32;
      options.passPeriodMs = 100;
      options.threads = kScriptThreads;
      break;
    case RenderPreset::Interactive:
      // Big enough to look at, converging in some seconds on a few cores.
      options.width = 480;
      options.height = 270;
      options.targetSamples = 128;
      options.threads = 0;
      break;
    case RenderPreset::FastDemo:
      options.width = 240;
      options.height = 135;
      options.targetSamples = 32;
      options.threads = 0;
      break;
  }
  return options;
}

}  // namespace korhost
