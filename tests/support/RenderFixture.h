// Tests with the host's renderer on: the small render they share, and turning it on.
#pragma once

#include "koremu/Rendering.h"

#include <gtest/gtest.h>

#include <string>

namespace vrttc_test {

// 32x18 pixels to `targetSamples` passes on `threads` threads, a pass per 100 ms of the virtual
// clock: a pass takes well under a millisecond.
inline koremu::RenderOptions TinyRender(int targetSamples, int threads) {
  koremu::RenderOptions options;
  options.width = 32;
  options.height = 18;
  options.targetSamples = targetSamples;
  options.threads = threads;
  options.passPeriodMs = 100;
  return options;
}

// Every viewer made from now on renders with `options`; a failure with the host's reason when it
// refuses them (for ASSERT_TRUE).
inline ::testing::AssertionResult RenderingOn(const koremu::RenderOptions& options) {
  std::string error;
  if (koremu::EnableRendering(options, error)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << error;
}

}  // namespace vrttc_test
