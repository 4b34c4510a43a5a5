// A session of korhost's script runner with the module and the host's renderer: lines run as a
// script file's, and whatever they left loaded or on real time undone at the end of the test.
#pragma once

#include "ModuleFixture.h"
#include "ScriptRunner.h"

#include "koremu/Loop.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace vrttc_test {

class ScriptSessionTest : public HostTest {
 protected:
  void TearDown() override {
    runner.UnloadRemaining();
    runner.SetRealTime(false);
    koremu::SetRealTime(false);
    HostTest::TearDown();
  }

  // Runs `script` as the lines of a file; fails the test, with what the runner said, unless all ran.
  void Lines(const std::string& script) {
    std::istringstream in(script);
    ASSERT_EQ(runner.RunStream(in, "test.kor"), korhost::kExitOk) << err.str();
  }

  std::ostringstream out, err;
  korhost::ScriptRunner runner{VRTTC_MODULE_DIR, out, err};
};

}  // namespace vrttc_test
